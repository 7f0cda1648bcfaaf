// What the disk image suites share: running the CLI in process, shell steps, CSV rows.
#pragma once

#include "OrvantaCli.h"
#include "Sha256.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orv::test::images {

namespace fs = std::filesystem;

// Runs the command line in process and gives the suites plain values to compare: exit code with
// both output texts, file hashes, byte ranges, parsed CSV rows and fixed-width hex. The helpers
// keep no state between calls, so their order is free. The shell helper reports success alone and
// drops the command's output; the tool check is built on it and stops at the first tool not found.
struct TRun {
    int rc;
    std::string out, err;
};

inline TRun run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::Run(args, out, err);
    return {rc, out.str(), err.str()};
}

// Read in blocks: the images are tens of MiB.
inline std::string fileSha(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    TSha256 sha;
    std::vector<char> buf(1 << 20);
    // The last, partial block makes read fail yet leaves gcount above zero, so it is still hashed.
    // A file of 2.5 MiB takes two full blocks and one half; the next read gets nothing and ends
    // the loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        sha.Update({reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(in.gcount())});
    return DigestHex(sha.Final());
}

inline std::string bytesAt(const fs::path& p, std::uint64_t at, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    // Cut to what was read: 4 bytes asked at offset 8 of a 10-byte file give 2.
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

// The parentheses make the redirection cover the whole of a compound command. The shell parses cmd
// as it stands, so callers quote their paths.
inline bool sh(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

inline bool haveTools() {
    for (const char* t : {"sfdisk", "mkfs.fat", "mmd", "mcopy", "mdel", "mkntfs", "ntfscp", "qemu-img",
                          "ewfacquirestream", "split", "truncate"})
        if (!sh(std::string("command -v ") + t))
            return false;
    return true;
}

// CSV rows as maps from column to value (quoted fields as RFC 4180 has them).
inline std::vector<std::map<std::string, std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> lines(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote: "a""b" gives a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            lines.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            lines.back().push_back(std::move(field));
            field.clear();
            lines.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        // The newline after the last row opens a line with no fields, which is dropped here. A row
        // is completed only by its newline.
        if (lines[k].size() != lines[0].size())
            continue;
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < lines[0].size(); ++c)
            row[lines[0][c]] = lines[k][c];
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::string hex(std::uint64_t v) {
    // Sixteen digits and the terminating null; 0x1005 gives 0000000000001005.
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

} // namespace orv::test::images
