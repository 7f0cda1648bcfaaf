// The decoders on Windows: the system's own (WIC), decoding from memory. As everywhere,
// the kind comes from the first two bytes, the structure check comes first, and no pixel
// buffer is allocated for a size the data cannot hold.
#include "CliDecoder.h"

#include "ImageStructure.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace orv::cli {

namespace {

// Owns one COM reference.
template <class T>
class TCom {
public:
    TCom() = default;
    TCom(const TCom&) = delete;
    TCom& operator=(const TCom&) = delete;
    ~TCom() { Reset(); }
    void Reset() {
        if (FPtr)
            FPtr->Release();
        FPtr = nullptr;
    }
    T** Out() { return &FPtr; }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }

private:
    T* FPtr = nullptr;
};

// One factory for the process, created on first use and kept: it is free-threaded, and
// the export pool decodes on several threads. The multithreaded apartment is held for the
// process (CoIncrementMTAUsage), so it never ends when a thread that used it ends; where
// the system lacks that call (before Windows 8), each decoding thread joins the apartment
// and stays in it. Nothing is released at thread or process exit: COM may have unloaded
// the decoders' library by then.
struct TWic {
    IWICImagingFactory* factory = nullptr;
    bool mtaHeld = false;
};

TWic createFactory() {
    using TIncrementMta = HRESULT(WINAPI*)(void**);
    TWic wic;
    if (HMODULE com = ::GetModuleHandleW(L"ole32.dll")) {
        const auto increment =
            reinterpret_cast<TIncrementMta>(reinterpret_cast<void*>(::GetProcAddress(com, "CoIncrementMTAUsage")));
        void* cookie = nullptr;
        wic.mtaHeld = increment && SUCCEEDED(increment(&cookie));
    }
    if (!wic.mtaHeld)
        (void)::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&wic.factory))))
        wic.factory = nullptr;
    return wic;
}

IWICImagingFactory* threadFactory() {
    static const TWic wic = createFactory();
    if (!wic.mtaHeld) {
        // RPC_E_CHANGED_MODE (the thread has its own apartment already) serves as well.
        thread_local const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)joined;
    }
    return wic.factory;
}

// The system's own decoder for the kind, by its class: a codec someone else registered for
// the format is never asked, so the answer does not depend on what else is installed.
const CLSID& decoderOf(TThumbKind kind) {
    switch (kind) {
    case TThumbKind::Png: return CLSID_WICPngDecoder;
    case TThumbKind::Jpeg: return CLSID_WICJpegDecoder;
    case TThumbKind::Bitmap: break;
    }
    return CLSID_WICBmpDecoder;
}

// Out of memory is no verdict on the data: it ends the run as a failure.
bool succeeded(HRESULT hr) {
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
    return SUCCEEDED(hr);
}

// Rows converted per call: the whole image is never held by us at once.
constexpr UINT RowsPerStrip = 64;

class TWicDecoder final : public TThumbDecoder {
public:
    bool Decodes(std::span<const std::uint8_t> data) const override {
        if (!ThumbDataWellFormed(data) || data.size() > MAXDWORD)
            return false;
        IWICImagingFactory* factory = threadFactory();
        if (!factory)
            throw std::runtime_error("Die Bilddecoder des Systems (WIC) konnten nicht geladen werden");

        TCom<IWICStream> stream;
        if (!succeeded(factory->CreateStream(stream.Out())) ||
            !succeeded(stream->InitializeFromMemory(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()))))
            return false;
        // The decoder of the kind the first bytes name, and no other.
        TCom<IWICBitmapDecoder> decoder;
        if (!succeeded(::CoCreateInstance(decoderOf(ThumbKindOf(data)), nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWICBitmapDecoder, reinterpret_cast<void**>(decoder.Out()))) ||
            !succeeded(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)))
            return false;
        TCom<IWICBitmapFrameDecode> frame;
        UINT width = 0;
        UINT height = 0;
        if (!succeeded(decoder->GetFrame(0, frame.Out())) || !succeeded(frame->GetSize(&width, &height)) ||
            !PlausibleImageSize(width, height, data.size()))
            return false;

        TCom<IWICFormatConverter> converter;
        if (!succeeded(factory->CreateFormatConverter(converter.Out())) ||
            !succeeded(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                             nullptr, 0.0, WICBitmapPaletteTypeCustom)))
            return false;
        const UINT stride = width * 4; // at most 64 KiB: the width is within MaxImageSide
        const UINT stripRows = height < RowsPerStrip ? height : RowsPerStrip;
        const auto strip = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::size_t>(stride) * stripRows);
        for (UINT y = 0; y < height; y += RowsPerStrip) {
            const UINT rows = height - y < RowsPerStrip ? height - y : RowsPerStrip;
            const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
            if (!succeeded(converter->CopyPixels(&rect, stride, stride * rows, strip.get())))
                return false;
        }
        return true;
    }
};

} // namespace

const TThumbDecoder& ThumbDecoder() {
    static const TWicDecoder decoder;
    return decoder;
}

} // namespace orv::cli
