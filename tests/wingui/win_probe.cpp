// Reads the state of another program's windows for the window walk under wine: the
// top-level windows, and each control below one with its class, text, place and what the
// common controls report (selected tab, list rows, status panels, progress). It only
// reads; the walk's input goes through the X server like a user's.
//   win_probe top
//   win_probe dump HWND
// Output: one line per window, fields separated by tabs, UTF-8.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    // One line per window: line breaks and tabs of a text become spaces.
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return s;
}

std::wstring textOf(HWND h) {
    wchar_t buf[4096];
    // WM_GETTEXT is carried between processes; a hung window does not stop the probe.
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &got))
        return {};
    return std::wstring(buf, got);
}

std::wstring classOf(HWND h) {
    wchar_t buf[256];
    const int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Memory inside the window's process, for the messages whose answers go through a pointer.
class TRemote {
public:
    TRemote(HWND h, std::size_t size) : FSize(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        FProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (FProcess)
            FMemory = VirtualAllocEx(FProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~TRemote() {
        if (FMemory)
            VirtualFreeEx(FProcess, FMemory, 0, MEM_RELEASE);
        if (FProcess)
            CloseHandle(FProcess);
    }
    TRemote(const TRemote&) = delete;
    TRemote& operator=(const TRemote&) = delete;
    bool ok() const { return FMemory != nullptr; }
    char* at(std::size_t offset) const { return static_cast<char*>(FMemory) + offset; }
    bool put(std::size_t offset, const void* data, std::size_t n) const {
        return WriteProcessMemory(FProcess, at(offset), data, n, nullptr) != 0;
    }
    bool get(std::size_t offset, void* data, std::size_t n) const {
        return ReadProcessMemory(FProcess, at(offset), data, n, nullptr) != 0;
    }

private:
    HANDLE FProcess = nullptr;
    void* FMemory = nullptr;
    std::size_t FSize;
};

constexpr std::size_t TextRoom = 1024; // characters

LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 2000, &r);
    return static_cast<LRESULT>(r);
}

std::wstring listCell(const TRemote& mem, HWND h, int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(mem.at(sizeof(LVITEMW)));
    item.cchTextMax = TextRoom;
    mem.put(0, &item, sizeof item);
    const auto n = static_cast<std::size_t>(
        send(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(mem.at(0))));
    std::wstring text(std::min(n, TextRoom), L'\0');
    mem.get(sizeof(LVITEMW), text.data(), text.size() * sizeof(wchar_t));
    return text;
}

std::wstring tabText(HWND h, int index) {
    TRemote mem(h, sizeof(TCITEMW) + TextRoom * sizeof(wchar_t));
    if (!mem.ok())
        return L"?";
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = reinterpret_cast<wchar_t*>(mem.at(sizeof(TCITEMW)));
    item.cchTextMax = TextRoom;
    mem.put(0, &item, sizeof item);
    send(h, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(mem.at(0)));
    std::vector<wchar_t> text(TextRoom, L'\0');
    mem.get(sizeof(TCITEMW), text.data(), TextRoom * sizeof(wchar_t));
    text.back() = L'\0';
    return text.data();
}

std::wstring statusText(HWND h, int part) {
    TRemote mem(h, TextRoom * sizeof(wchar_t));
    if (!mem.ok())
        return L"?";
    const auto answer = send(h, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
    // A panel the program draws itself keeps no text here, only its drawing data.
    if (HIWORD(answer) & SBT_OWNERDRAW)
        return L"<owner-drawn>";
    const auto length = LOWORD(answer);
    if (length >= TextRoom)
        return L"?";
    send(h, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(mem.at(0)));
    std::wstring text(length, L'\0');
    mem.get(0, text.data(), length * sizeof(wchar_t));
    return text;
}

// What a common control reports beyond its text.
std::string details(HWND h, const std::wstring& cls) {
    std::string out;
    if (cls == WC_TABCONTROLW) {
        const auto count = static_cast<int>(send(h, TCM_GETITEMCOUNT, 0, 0));
        out = "sel=" + std::to_string(send(h, TCM_GETCURSEL, 0, 0)) + " tabs=";
        for (int i = 0; i < count; ++i)
            out += (i ? "|" : "") + utf8(tabText(h, i));
        // Where each tab is on the screen, for a click on it.
        TRemote mem(h, sizeof(RECT));
        for (int i = 0; i < count && mem.ok(); ++i) {
            RECT r{};
            send(h, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(mem.at(0)));
            mem.get(0, &r, sizeof r);
            MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
            out += " tab" + std::to_string(i) + "=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                   std::to_string(r.right) + "," + std::to_string(r.bottom);
        }
    } else if (cls == WC_LISTVIEWW) {
        const auto rows = static_cast<int>(send(h, LVM_GETITEMCOUNT, 0, 0));
        const HWND header = reinterpret_cast<HWND>(send(h, LVM_GETHEADER, 0, 0));
        const int columns = header ? static_cast<int>(send(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
        out = "rows=" + std::to_string(rows) + " sel=" +
              std::to_string(static_cast<int>(send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
        // The rows of a list on screen, as far as a walk needs them (a hidden list of many
        // thousand records would make every look slow).
        const TRemote mem(h, sizeof(LVITEMW) + TextRoom * sizeof(wchar_t));
        for (int r = 0; r < rows && r < 64 && IsWindowVisible(h) && mem.ok(); ++r) {
            // The row's middle on the screen, for a click on it.
            RECT box{};
            box.left = LVIR_LABEL;
            if (mem.put(0, &box, sizeof box) &&
                send(h, LVM_GETITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(mem.at(0))) &&
                mem.get(0, &box, sizeof box)) {
                MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&box), 2);
                out += " at" + std::to_string(r) + "=" + std::to_string((box.left + box.right) / 2) + "," +
                       std::to_string((box.top + box.bottom) / 2);
            }
            out += " row" + std::to_string(r) + "=";
            for (int c = 0; c < columns; ++c)
                out += (c ? "|" : "") + utf8(listCell(mem, h, r, c));
        }
    } else if (cls == STATUSCLASSNAMEW) {
        const auto parts = static_cast<int>(send(h, SB_GETPARTS, 0, 0));
        out = "simple=" + std::to_string(send(h, SB_ISSIMPLE, 0, 0));
        for (int p = 0; p < parts && p < 8; ++p)
            out += " part" + std::to_string(p) + "=" + utf8(statusText(h, p));
    } else if (cls == PROGRESS_CLASSW) {
        out = "pos=" + std::to_string(send(h, PBM_GETPOS, 0, 0)) +
              " max=" + std::to_string(send(h, PBM_GETRANGE, FALSE, 0));
    } else if (cls == L"Button") {
        out = "check=" + std::to_string(send(h, BM_GETCHECK, 0, 0));
    }
    // How far a control scrolls tells how much it holds.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if ((GetWindowLongW(h, GWL_STYLE) & WS_VSCROLL) && GetScrollInfo(h, SB_VERT, &si))
        out += (out.empty() ? "" : " ") + std::string("vscroll=") + std::to_string(si.nPos) + "/" +
               std::to_string(si.nMax) + "/" + std::to_string(si.nPage);
    return out;
}

void line(int depth, HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    const std::wstring cls = classOf(h);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    std::printf("%d\t%p\t%lu\t%s\t%d\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t%d\t%s\n", depth, static_cast<void*>(h), pid,
                utf8(cls).c_str(), GetDlgCtrlID(h), utf8(textOf(h)).c_str(), r.left, r.top, r.right, r.bottom,
                IsWindowVisible(h) ? 1 : 0, IsWindowEnabled(h) ? 1 : 0, details(h, cls).c_str());
}

struct TWalk {
    HWND Parent;
    int Depth;
};

BOOL CALLBACK eachChild(HWND h, LPARAM lp) {
    const auto* walk = reinterpret_cast<TWalk*>(lp);
    // EnumChildWindows visits every descendant; the direct ones start a level each.
    if (GetParent(h) != walk->Parent)
        return TRUE;
    line(walk->Depth, h);
    TWalk below{h, walk->Depth + 1};
    EnumChildWindows(h, eachChild, reinterpret_cast<LPARAM>(&below));
    return TRUE;
}

BOOL CALLBACK eachTop(HWND h, LPARAM) {
    if (!IsWindowVisible(h))
        return TRUE;
    line(0, h);
    // The control with the keyboard focus in that window's thread.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &info) && info.hwndFocus)
        std::printf("focus\t%p\t%p\n", static_cast<void*>(h), static_cast<void*>(info.hwndFocus));
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"top" && argc == 2) {
        EnumWindows(eachTop, 0);
    } else if (command == L"dump" && argc == 3) {
        const auto h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 16)));
        if (!IsWindow(h)) {
            std::fprintf(stderr, "win_probe: no window %ls\n", argv[2]);
            return 1;
        }
        line(0, h);
        TWalk walk{h, 1};
        EnumChildWindows(h, eachChild, reinterpret_cast<LPARAM>(&walk));
    } else {
        std::fprintf(stderr, "usage: win_probe top | dump HWND\n");
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
