// Damaged and altered copies of a real ESE database, made in memory: the shutdown state
// changed with valid header checksums, pages with bad checksums or zeros, a tree that
// points back at itself. Only the XOR checksums are fixed up (the ECC word is left as is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::test::ese {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t PageSize(const Bytes& db);
// File offset of data page pgno (page 1 follows the header and its shadow).
std::size_t PageOffset(const Bytes& db, std::uint32_t pgno);

// Sets the state field (offset 52) of both header copies and fixes their checksums.
void SetState(Bytes& db, std::uint32_t state);
// Recomputes a header copy's checksum (copy 0 or 1).
void FixHeaderChecksum(Bytes& db, int copy);
// Recomputes a data page's XOR checksums (new format; each 8 KiB block on large pages).
void FixPageChecksum(Bytes& db, std::uint32_t pgno);
// Changes one byte of the page's body, leaving the checksum as it was.
void BreakPageChecksum(Bytes& db, std::uint32_t pgno);
void ZeroPage(Bytes& db, std::uint32_t pgno);
// Points the last child of branch page pgno at target (checksum fixed): with target an
// ancestor, the tree has a cycle. False when pgno is no branch page.
bool RedirectLastChild(Bytes& db, std::uint32_t pgno, std::uint32_t target);
// The child page numbers of branch page pgno (empty for leaves).
std::vector<std::uint32_t> Children(const Bytes& db, std::uint32_t pgno);

// A Windows.edb of our own making: the catalog and one SystemIndex_PropertyStore table
// with WorkID (fixed) and the thumbnail id, path, URL, name, date and size as tagged
// columns; texts stored 7-bit compressed as Windows does. For benchmarks and tests of
// sizes no public file has.
struct TEdbItem {
    std::uint32_t workId = 0;
    std::uint64_t id = 0; // 0: the item has no thumbnail id
    std::string path;     // ASCII
    std::uint64_t modified = 0;
    std::uint64_t size = 0;
};
// pageSize 4096, 8192 or 32768 (the extended layout of Windows 7 and later). legacy: pages
// with the checksum of engines before Vista (XOR from offset 4, the page number beside it).
Bytes BuildEdb(const std::vector<TEdbItem>& items, std::uint32_t pageSize = 32768, bool legacy = false);

} // namespace orv::test::ese
