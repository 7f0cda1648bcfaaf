#include "WicImages.h"

#include "ImageStructure.h"
#include "VLThumbsDB.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>

namespace orv::win {

namespace {

template <class T>
class TCom {
public:
    TCom() = default;
    TCom(const TCom&) = delete;
    TCom& operator=(const TCom&) = delete;
    ~TCom() {
        if (FPtr)
            FPtr->Release();
    }
    T** Out() { return &FPtr; }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }

private:
    T* FPtr = nullptr;
};

IWICImagingFactory* factory() {
    // Made on the window's thread and kept for the process.
    static IWICImagingFactory* f = [] {
        IWICImagingFactory* made = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&made))))
            made = nullptr;
        return made;
    }();
    return f;
}

// The system's own decoder of the kind the first bytes name, and no other.
const CLSID& decoderOf(TThumbKind kind) {
    switch (kind) {
    case TThumbKind::Png: return CLSID_WICPngDecoder;
    case TThumbKind::Jpeg: return CLSID_WICJpegDecoder;
    case TThumbKind::Bitmap: break;
    }
    return CLSID_WICBmpDecoder;
}

} // namespace

TPicture::~TPicture() {
    if (FBitmap)
        ::DeleteObject(FBitmap);
}

void TPicture::Draw(HDC dc, const RECT& into) const {
    const int x = into.left + (into.right - into.left - FWidth) / 2;
    const int y = into.top + (into.bottom - into.top - FHeight) / 2;
    HDC mem = ::CreateCompatibleDC(dc);
    const HGDIOBJ old = ::SelectObject(mem, FBitmap);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc, x, y, FWidth, FHeight, mem, 0, 0, FWidth, FHeight, blend);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

std::unique_ptr<TPicture> DecodePicture(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight, bool grow) {
    if (maxWidth < 1 || maxHeight < 1 || !ThumbDataWellFormed(bytes) || bytes.size() > MAXDWORD)
        return nullptr;
    IWICImagingFactory* wic = factory();
    if (!wic)
        return nullptr;
    TCom<IWICStream> stream;
    if (FAILED(wic->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))))
        return nullptr;
    TCom<IWICBitmapDecoder> decoder;
    if (FAILED(::CoCreateInstance(decoderOf(ThumbKindOf(bytes)), nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                                  reinterpret_cast<void**>(decoder.Out()))) ||
        FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)))
        return nullptr;
    TCom<IWICBitmapFrameDecode> frame;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(decoder->GetFrame(0, frame.Out())) || FAILED(frame->GetSize(&width, &height)) ||
        !PlausibleImageSize(width, height, bytes.size()) || width == 0 || height == 0)
        return nullptr;

    double scale = std::min(static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height);
    if (!grow)
        scale = std::min(scale, 1.0);
    const UINT w = std::max(1u, static_cast<UINT>(width * scale + 0.5));
    const UINT h = std::max(1u, static_cast<UINT>(height * scale + 0.5));
    TCom<IWICBitmapScaler> scaler;
    if (FAILED(wic->CreateBitmapScaler(scaler.Out())) ||
        FAILED(scaler->Initialize(frame.Get(), w, h, WICBitmapInterpolationModeFant)))
        return nullptr;
    TCom<IWICFormatConverter> converter;
    if (FAILED(wic->CreateFormatConverter(converter.Out())) ||
        FAILED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = static_cast<LONG>(w);
    bi.bmiHeader.biHeight = -static_cast<LONG>(h); // top-down, as WIC gives the rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto picture = std::make_unique<TPicture>(bitmap, static_cast<int>(w), static_cast<int>(h));
    if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits))))
        return nullptr;
    return picture;
}

} // namespace orv::win
