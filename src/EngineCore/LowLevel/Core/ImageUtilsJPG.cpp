//------------------------------------------------------------------------------
// JPEG through libjpeg (6b interface): header queries, decoding from memory,
// encoding into memory and writing a file.
//
// The library reports a fatal error by calling an exit handler that must not
// return. Ours jumps back to Guarded, the one function that calls setjmp: each
// use of the library runs as a step inside it, and a step keeps no object
// with a destructor on its stack. What a step allocates it leaves in its job
// record, where the caller frees it after Guarded returns, success or not.
//
// Index: error manager and Guarded; memory source; memory destination;
//        header query; decoding; encoding; allocator hooks.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{

//------------------------------------------------------------------------------
// Error manager
//------------------------------------------------------------------------------
// Messages of our own, reported through the library's add-on message table.
enum AddonMessage
{
    kMessageTooManyScans = 1000,
    kMessageImageTooLarge = 1001,
};
const char* const aAddonMessages[] = {
    "Too many scans in a progressive image (more than %d)",
    "Image too large to decode (%u x %u pixels)",
    nullptr,
};

// A progressive file may hold any number of scans, each a pass over the whole
// image: a small forged file could keep the decoder busy for minutes.
const int kMaxScans = 500;

struct ErrorManager
{
    jpeg_error_mgr oLibrary; // first: the library's pointer to it is ours
    jmp_buf oReturn;
};

void OnMessage(j_common_ptr pInfo)
{
    char aText[JMSG_LENGTH_MAX];
    (*pInfo->err->format_message)(pInfo, aText);
    Log::WarningF(Log::kCategoryLoadSave, "JPEG: %s", aText);
}

[[noreturn]] void OnFatalError(j_common_ptr pInfo)
{
    OnMessage(pInfo);
    longjmp(reinterpret_cast<ErrorManager*>(pInfo->err)->oReturn, 1);
}

void InitErrors(ErrorManager& o)
{
    jpeg_std_error(&o.oLibrary);
    o.oLibrary.error_exit = OnFatalError;
    o.oLibrary.output_message = OnMessage;
    o.oLibrary.addon_message_table = aAddonMessages;
    o.oLibrary.first_addon_message = kMessageTooManyScans;
    o.oLibrary.last_addon_message = kMessageImageTooLarge;
}

// The one place a library error comes back to: the step's result, or false
// after a fatal error inside it.
bool Guarded(ErrorManager& oErrors, bool (*pStep)(void*), void* pJob)
{
    if (setjmp(oErrors.oReturn) != 0) return false;
    return pStep(pJob);
}

void OnProgress(j_common_ptr pInfo)
{
    if (!pInfo->is_decompressor) return;
    j_decompress_ptr pDecompress = reinterpret_cast<j_decompress_ptr>(pInfo);
    if (pDecompress->progressive_mode && pDecompress->input_scan_number > kMaxScans)
    {
        pInfo->err->msg_code = kMessageTooManyScans;
        pInfo->err->msg_parm.i[0] = kMaxScans;
        (*pInfo->err->error_exit)(pInfo);
    }
}

//------------------------------------------------------------------------------
// Memory source: the whole image is in the caller's buffer from the start.
//------------------------------------------------------------------------------
void SourceInit(j_decompress_ptr) {}

// Asked for more than the buffer holds: the data is truncated, and decoding
// ends with a failure rather than waiting for bytes that never come.
boolean SourceFill(j_decompress_ptr pInfo)
{
    ERREXIT(pInfo, JERR_INPUT_EOF);
    return FALSE;
}

void SourceSkip(j_decompress_ptr pInfo, long iCount)
{
    if (iCount <= 0) return;
    jpeg_source_mgr* p = pInfo->src;
    const size_t n = (size_t)iCount < p->bytes_in_buffer ? (size_t)iCount : p->bytes_in_buffer;
    p->next_input_byte += n;
    p->bytes_in_buffer -= n;
}

void SourceTerm(j_decompress_ptr) {}

//------------------------------------------------------------------------------
// Memory destination: the caller's buffer, which cannot grow.
//------------------------------------------------------------------------------
struct Destination
{
    jpeg_destination_mgr oLibrary; // first: the library's pointer to it is ours
    uint8* pStart;
    uint32 iCapacity;
    uint32 iWritten;
};

void DestinationInit(j_compress_ptr pInfo)
{
    Destination* p = reinterpret_cast<Destination*>(pInfo->dest);
    p->oLibrary.next_output_byte = p->pStart;
    p->oLibrary.free_in_buffer = p->iCapacity;
}

boolean DestinationFull(j_compress_ptr pInfo)
{
    ERREXIT(pInfo, JERR_BUFFER_SIZE);
    return FALSE;
}

void DestinationTerm(j_compress_ptr pInfo)
{
    Destination* p = reinterpret_cast<Destination*>(pInfo->dest);
    p->iWritten = (uint32)(p->oLibrary.next_output_byte - p->pStart);
}

//------------------------------------------------------------------------------
// Header query
//------------------------------------------------------------------------------
struct HeaderJob
{
    jpeg_decompress_struct oInfo;
    ErrorManager oErrors;
    jpeg_source_mgr oSource;
    const void* pData;
    uint32 iSize;
    bool bHeaderRead;
    uint32 iWidth;
    uint32 iHeight;
    J_COLOR_SPACE eColorSpace;
};

bool ReadHeaderStep(void* pJob)
{
    HeaderJob& o = *static_cast<HeaderJob*>(pJob);
    jpeg_create_decompress(&o.oInfo);
    ImageUtils::jpeg_memory_src(&o.oInfo, &o.oSource, o.iSize, o.pData);
    if (jpeg_read_header(&o.oInfo, FALSE) != JPEG_HEADER_OK) return false;
    o.bHeaderRead = true;
    o.iWidth = o.oInfo.image_width;
    o.iHeight = o.oInfo.image_height;
    o.eColorSpace = o.oInfo.jpeg_color_space;
    return true;
}

//------------------------------------------------------------------------------
// Decoding
//------------------------------------------------------------------------------
struct DecodeJob
{
    jpeg_decompress_struct oInfo;
    ErrorManager oErrors;
    jpeg_source_mgr oSource;
    jpeg_progress_mgr oProgress;
    const void* pData;
    uint32 iSize;
    uint32 iWidth;
    uint32 iHeight;
    uint8* pOutput;
    uint8* pTemporary;
    uint64 iTemporaryBytes;
};

bool DecodeStep(void* pJob)
{
    DecodeJob& o = *static_cast<DecodeJob*>(pJob);
    jpeg_decompress_struct& oInfo = o.oInfo;
    jpeg_create_decompress(&oInfo);
    ImageUtils::jpeg_memory_src(&oInfo, &o.oSource, o.iSize, o.pData);
    o.oProgress.progress_monitor = OnProgress;
    oInfo.progress = &o.oProgress;
    // Beyond the largest image accepted, the library fails instead of asking
    // for more (a progressive image keeps all its coefficients).
    oInfo.mem->max_memory_to_use = (long)(3 * ImageUtils::kMaxImageBytes);
    if (jpeg_read_header(&oInfo, FALSE) != JPEG_HEADER_OK) return false;

    // Grey images come out as R, G, B too; colour spaces the library cannot
    // turn into RGB fail here instead of filling the buffer in another layout.
    oInfo.out_color_space = JCS_RGB;
    uint64 iImageBytes;
    if (!ImageBytes(oInfo.image_width, oInfo.image_height, 3, iImageBytes))
    {
        oInfo.err->msg_code = kMessageImageTooLarge;
        oInfo.err->msg_parm.i[0] = (int)oInfo.image_width;
        oInfo.err->msg_parm.i[1] = (int)oInfo.image_height;
        (*oInfo.err->error_exit)(reinterpret_cast<j_common_ptr>(&oInfo));
    }
    jpeg_start_decompress(&oInfo);
    if (oInfo.output_components != 3) return false;

    const uint32 w = oInfo.output_width, h = oInfo.output_height;
    const bool bDirect = w == o.iWidth && h == o.iHeight;
    uint8* pTarget = o.pOutput;
    if (!bDirect)
    {
        o.pTemporary = AllocPixels(iImageBytes);
        o.iTemporaryBytes = iImageBytes;
        if (!o.pTemporary) return false;
        pTarget = o.pTemporary;
    }
    // Bottom line first: scanline s goes to row h - 1 - s.
    while (oInfo.output_scanline < h)
    {
        JSAMPROW pRow = pTarget + (uint64)(h - 1 - oInfo.output_scanline) * w * 3;
        if (jpeg_read_scanlines(&oInfo, &pRow, 1) != 1) return false;
    }
    if (!bDirect) ImageUtils::Resample(w, h, 3, o.pTemporary, o.iWidth, o.iHeight, o.pOutput);
    // Every line is in: the end marker is not waited for, so an image whose
    // last bytes are missing after its data still decodes.
    return true;
}

//------------------------------------------------------------------------------
// Encoding
//------------------------------------------------------------------------------
struct EncodeJob
{
    jpeg_compress_struct oInfo;
    ErrorManager oErrors;
    Destination oDestination;
    uint32 iWidth;
    uint32 iHeight;
    const uint8* pPixels;
    int iQuality;
};

bool EncodeStep(void* pJob)
{
    EncodeJob& o = *static_cast<EncodeJob*>(pJob);
    jpeg_compress_struct& oInfo = o.oInfo;
    jpeg_create_compress(&oInfo);
    o.oDestination.oLibrary.init_destination = DestinationInit;
    o.oDestination.oLibrary.empty_output_buffer = DestinationFull;
    o.oDestination.oLibrary.term_destination = DestinationTerm;
    oInfo.dest = &o.oDestination.oLibrary;
    oInfo.image_width = o.iWidth;
    oInfo.image_height = o.iHeight;
    oInfo.input_components = 3;
    oInfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&oInfo);
    jpeg_set_quality(&oInfo, o.iQuality, TRUE);
    jpeg_start_compress(&oInfo, TRUE);
    // The buffer holds the bottom line first: the last row is the top.
    while (oInfo.next_scanline < o.iHeight)
    {
        JSAMPROW pRow =
            const_cast<uint8*>(o.pPixels) + (uint64)(o.iHeight - 1 - oInfo.next_scanline) * o.iWidth * 3;
        if (jpeg_write_scanlines(&oInfo, &pRow, 1) != 1) return false;
    }
    jpeg_finish_compress(&oInfo);
    return true;
}

bool Encode(uint32 iWidth, uint32 iHeight, const void* pPixels, void* pOutput, uint32& iSize, uint32 iQuality)
{
    EncodeJob oJob = {};
    InitErrors(oJob.oErrors);
    oJob.oInfo.err = &oJob.oErrors.oLibrary;
    oJob.oDestination.pStart = static_cast<uint8*>(pOutput);
    oJob.oDestination.iCapacity = iSize;
    oJob.iWidth = iWidth;
    oJob.iHeight = iHeight;
    oJob.pPixels = static_cast<const uint8*>(pPixels);
    oJob.iQuality = iQuality > 100 ? 100 : (int)iQuality;
    const bool bOk = Guarded(oJob.oErrors, EncodeStep, &oJob);
    jpeg_destroy_compress(&oJob.oInfo);
    iSize = bOk ? oJob.oDestination.iWritten : 0;
    return bOk;
}

// The header of a 1 x 1 image alone takes about 600 bytes: the work buffer of
// WriteJPG gets this much beyond the raw pixels.
const uint32 kWriteMargin = 4096;

} // namespace

//------------------------------------------------------------------------------
// Memory source
//------------------------------------------------------------------------------
bool ImageUtils::jpeg_memory_src(jpeg_decompress_struct* pInfo, jpeg_source_mgr* pSource, uint32 iSize,
                                 const void* pData)
{
    if (!pInfo || !pSource) return false;
    pSource->init_source = SourceInit;
    pSource->fill_input_buffer = SourceFill;
    pSource->skip_input_data = SourceSkip;
    pSource->resync_to_restart = jpeg_resync_to_restart;
    pSource->term_source = SourceTerm;
    pSource->next_input_byte = static_cast<const JOCTET*>(pData);
    pSource->bytes_in_buffer = pData ? iSize : 0;
    pInfo->src = pSource;
    return true;
}

//------------------------------------------------------------------------------
// Header queries
//------------------------------------------------------------------------------
bool ImageUtils::ReadHeaderInfosJPG(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight)
{
    if (!pData || iSize == 0) return false;
    HeaderJob oJob = {};
    InitErrors(oJob.oErrors);
    oJob.oInfo.err = &oJob.oErrors.oLibrary;
    oJob.pData = pData;
    oJob.iSize = iSize;
    Guarded(oJob.oErrors, ReadHeaderStep, &oJob);
    jpeg_destroy_decompress(&oJob.oInfo);
    if (!oJob.bHeaderRead) return false;
    iWidth = oJob.iWidth;
    iHeight = oJob.iHeight;
    return oJob.eColorSpace == JCS_RGB || oJob.eColorSpace == JCS_YCbCr;
}

bool ImageUtils::ReadHeaderInfosJPG(const char* pPath, uint32& iWidth, uint32& iHeight)
{
    return ReadHeaderFromFile(pPath, [&](const uint8* pData, uint32 iSize)
                              { return ReadHeaderInfosJPG(pData, iSize, iWidth, iHeight); });
}

//------------------------------------------------------------------------------
// Decoding
//------------------------------------------------------------------------------
bool ImageUtils::DecompressJPG(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput)
{
    uint64 iOutputBytes;
    if (!pData || !pOutput || iSize == 0 || !ImageBytes(iWidth, iHeight, 3, iOutputBytes)) return false;
    DecodeJob oJob = {};
    InitErrors(oJob.oErrors);
    oJob.oInfo.err = &oJob.oErrors.oLibrary;
    oJob.pData = pData;
    oJob.iSize = iSize;
    oJob.iWidth = iWidth;
    oJob.iHeight = iHeight;
    oJob.pOutput = static_cast<uint8*>(pOutput);
    const bool bOk = Guarded(oJob.oErrors, DecodeStep, &oJob);
    FreePixels(oJob.pTemporary, oJob.iTemporaryBytes);
    jpeg_destroy_decompress(&oJob.oInfo);
    return bOk;
}

//------------------------------------------------------------------------------
// Encoding
//------------------------------------------------------------------------------
bool ImageUtils::CompressJPG(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pPixels,
                             void* pOutput, uint32& iSize, uint32 iQuality, bool)
{
    uint64 iPixelBytes;
    if (!pPixels || !pOutput || iBytesPerPixel != 3 || !ImageBytes(iWidth, iHeight, 3, iPixelBytes))
    {
        iSize = 0;
        return false;
    }
    return Encode(iWidth, iHeight, pPixels, pOutput, iSize, iQuality);
}

bool ImageUtils::WriteJPG(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                          const void* pPixels, uint32 iQuality, bool bSwapRedAndBlue)
{
    uint64 iPixelBytes;
    if (!pPath || !pPixels || iBytesPerPixel != 3 || !ImageBytes(iWidth, iHeight, 3, iPixelBytes))
        return false;
    const uint64 iWorkBytes = iPixelBytes + kWriteMargin;
    uint8* pWork = static_cast<uint8*>(
        Memory::OptimizedMalloc((uint32)iWorkBytes, kCategoryTextures, __FILE__, __LINE__));
    if (!pWork) return false;
    uint8* pSwapped = nullptr;
    const void* pSource = pPixels;
    if (bSwapRedAndBlue)
    {
        pSwapped = AllocPixels(iPixelBytes);
        if (!pSwapped)
        {
            Memory::OptimizedFree(pWork, (uint32)iWorkBytes);
            return false;
        }
        const uint8* pIn = static_cast<const uint8*>(pPixels);
        for (uint64 i = 0; i < iPixelBytes; i += 3)
        {
            pSwapped[i] = pIn[i + 2];
            pSwapped[i + 1] = pIn[i + 1];
            pSwapped[i + 2] = pIn[i];
        }
        pSource = pSwapped;
    }
    uint32 iSize = (uint32)iWorkBytes;
    bool bOk = Encode(iWidth, iHeight, pSource, pWork, iSize, iQuality);
    if (bOk) bOk = FileUtils::SaveFileSafely(pPath, pWork, iSize);
    FreePixels(pSwapped, iPixelBytes);
    Memory::OptimizedFree(pWork, (uint32)iWorkBytes);
    return bOk;
}

//------------------------------------------------------------------------------
// Allocator hooks
//------------------------------------------------------------------------------
namespace
{
// The block's size sits in front of the address handed out. The header is
// 16 bytes rather than 4 so that the address keeps malloc's alignment on a
// 64-bit target.
const uint32 kHookHeader = 16;
} // namespace

void* ImageUtils::JPGMemoryWrapper_malloc(size_t iSize)
{
    if (iSize == 0 || iSize > 0xFFFFFFFFu - kHookHeader) return nullptr;
    const uint32 iBlockSize = (uint32)iSize + kHookHeader;
    uint8* pBlock =
        static_cast<uint8*>(Memory::OptimizedMalloc(iBlockSize, kCategoryTextures, __FILE__, __LINE__));
    if (!pBlock) return nullptr;
    const uint32 iStoredSize = (uint32)iSize;
    memcpy(pBlock, &iStoredSize, sizeof(iStoredSize));
    return pBlock + kHookHeader;
}

void ImageUtils::JPGMemoryWrapper_free(void* pBlock)
{
    if (!pBlock) return;
    uint8* pStart = static_cast<uint8*>(pBlock) - kHookHeader;
    uint32 iSize;
    memcpy(&iSize, pStart, sizeof(uint32));
    Memory::OptimizedFree(pStart, iSize + kHookHeader);
}

} // namespace EngineCore
} // namespace Torvane
