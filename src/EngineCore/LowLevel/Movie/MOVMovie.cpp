//------------------------------------------------------------------------------
// Movie resource: loading, playback on the main thread, the worker's
// buffering, decoding and conversion, and the Ogg stream operations.
//
// Sections: creation and resource slots / playback / worker / Ogg opening
// and closing / feeding / video buffering / conversion / audio / progress.
//
// Frame numbers: the Theora decoder has no pass that only computes a
// packet's granule position, so the frame of each data packet is counted
// here: the granule a page puts on its last packet sets the count, every
// other packet is the previous frame plus one.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Movies larger than this are refused: the texture could not hold them.
const uint32 kMaxVideoSide = 4096;
// An Ogg page is at most this long: past it without a single page, the data
// is not Ogg, however much more of it comes.
const uint32 kMaxOggPageSize = 65307;
// Upload tolerance: playback time and frame times are summed in different
// precisions.
const double kUploadSlack = 0.001;

// Adding a chroma term can leave the range of a byte: luma 255 with a red term of 178 gives 433,
// stored as 255; luma 0 with a red term of -180 is stored as 0.
inline uint8 ClampByte(int32 v)
{
    return (uint8)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The smallest power of two not below v: 640 gives 1024, 512 stays 512 and 0 gives 1.
uint16 PowerOfTwoAbove(uint16 v)
{
    uint32 p = 1;
    while (p < v) p <<= 1;
    // Above 32768 the loop ends at 65536, which a uint16 cannot hold, so the largest power that
    // fits is returned. The texture is then smaller than the picture, and OGGStreamDecodeFrame
    // cuts columns and rows to it.
    return (uint16)(p > 0xFFFF ? 0x8000 : p);
}
} // namespace

//------------------------------------------------------------------------------
// Creation and resource slots
//------------------------------------------------------------------------------
MOVMovie::MOVMovie()
    : Resource(kTypeMovie), iMovieFlags(0), fPlaybackTime(0.0f), fFrameRate(0.0f), fFrameDuration(0.0f),
      fLastUploadTime(0.0f), fCatchUpDuration(0.0f), iCatchUpCount(0), iVideoWidth(0), iVideoHeight(0),
      iTextureWidth(0), iTextureHeight(0), pTexture(nullptr), iTextureFormat(3), iTexelSize(4),
      pFrameBuffer(nullptr), iFrameBufferSize(0), bFrameBuffered(false), bFrameDecoded(false),
      fBufferedFrameTime(0.0), fDecodedFrameTime(0.0), iStreamKind(kStreamNone), bSyncReady(false), bTheoraDecoderReady(false),
      bVorbisSynthesisReady(false), bInfoReady(false), iTheoraHeaders(0), iVorbisHeaders(0), iHeadersDone(0),
      iCountedFrame(-1), iReadOffset(0), iFrameReady(0), iGranulePosition(-1), fVideoCursor(0.0),
      iBytesDecoded(0), iPostProcessingMaximum(0), iPostProcessingLevel(0), iPostProcessingStep(0),
      iAudioReady(0), fAudioCursor(0.0), iFedWithoutPage(0)
{
    // The library structures start as zeros, but their contents do not tell whether they need
    // clearing. The ready flags and header counts above do, and OGGStreamClose goes by those
    // alone.
    memset(&oLayout, 0, sizeof(oLayout));
    memset(&oSync, 0, sizeof(oSync));
    memset(&oPage, 0, sizeof(oPage));
    memset(&oPacket, 0, sizeof(oPacket));
    memset(&oTheoraStream, 0, sizeof(oTheoraStream));
    memset(&oVorbisStream, 0, sizeof(oVorbisStream));
    memset(&oTheoraInfo, 0, sizeof(oTheoraInfo));
    memset(&oTheoraComment, 0, sizeof(oTheoraComment));
    memset(&oTheoraState, 0, sizeof(oTheoraState));
    memset(&oVorbisInfo, 0, sizeof(oVorbisInfo));
    memset(&oVorbisComment, 0, sizeof(oVorbisComment));
    memset(&oVorbisDsp, 0, sizeof(oVorbisDsp));
    memset(&oVorbisBlock, 0, sizeof(oVorbisBlock));
}

MOVMovie::~MOVMovie()
{
    // The sound device and the player are told to let go of the movie before its stream, frame
    // buffer and texture go away.
    Unregister();
    StreamClose();
    FreeFrameBuffer();
    ReleaseTexture();
}

bool MOVMovie::Create(MOVMovie** ppMovie)
{
    *ppMovie = nullptr;
    if (!QEL_ALLOC(*ppMovie, true, 0) || !*ppMovie)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate movie");
        return false;
    }
    return true;
}

void MOVMovie::Release()
{
    // The call that brings the count to zero frees the object from inside its own method, so
    // neither this method nor the caller may touch a member afterwards.
    if (--iRefCount > 0) return;
    MOVMovie* pThis = this;
    Memory::Free(pThis);
}

bool MOVMovie::Load()
{
    iStreamKind = kStreamOgg;
    if (!OGGStreamOpen(nullptr))
    {
        iStreamKind = kStreamNone;
        Log::WarningF(Log::kCategoryLoadSave, "Error while opening movie '%s'", GetName().GetBuffer());
        return false;
    }
    // An open that only lacks data also counts as success here: kFlagNotOpen is set, the video
    // size is still 0, and GetTexture tries again later.
    if (!OnOpenStream()) return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool MOVMovie::Reload()
{
    // The same order of tear-down as in the destructor, then a fresh Load from the resource's own
    // file.
    Unregister();
    StreamClose();
    FreeFrameBuffer();
    ReleaseTexture();
    return Load();
}

bool MOVMovie::Save()
{
    // Nothing is written: a save only drops the modified mark and reports success.
    RemoveFlags(kFlagModified);
    return true;
}

bool MOVMovie::LoadExternal(const String& sPath)
{
    const uint32 n = sPath.GetCharCount();
    // The fourth character from the end must be a dot, so only extensions of three letters pass:
    // "clip.ogg" has it at index 4 of 8, while "video.mpeg" has an 'm' there and is refused
    // without a log entry.
    if (n < 4 || sPath.GetBuffer()[n - 4] != '.') return false;
    const char* pPath = sPath.GetBuffer();
    String sResolved;
    if (strncmp(pPath, "file://", 7) == 0)
        sResolved = String(pPath + 7);
    else
        sResolved = Kernel::GetInstance()->GetWorkPath() + sPath;
    String sExtension = sPath.Right(3);
    sExtension.ToLower();
    if (sExtension != "ogg")
    {
        Log::WarningF(Log::kCategoryLoadSave, "Error while opening movie '%s' : unsupported file extension.",
                      pPath);
        return false;
    }
    iStreamKind = kStreamOgg;
    // Kept for the movie's whole life, because GetTexture and ReallyStop open the stream again
    // from this path; an empty one makes them use the resource's own file.
    sExternalPath = sResolved;
    if (!OGGStreamOpen(sExternalPath.GetBuffer()))
    {
        iStreamKind = kStreamNone;
        Log::WarningF(Log::kCategoryLoadSave, "Error while opening movie '%s'", pPath);
        return false;
    }
    return OnOpenStream();
}

//------------------------------------------------------------------------------
// Texture set-up and registration
//------------------------------------------------------------------------------
bool MOVMovie::OnOpenStream()
{
    // OGGStreamOpen zeroes the size first and fills it in at its very end, so a zero side means
    // that the stream is still waiting for data. That is no failure, but there is nothing to size
    // a texture by yet.
    if (iVideoWidth == 0 || iVideoHeight == 0) return true;
    // Both sides are rounded up separately: a 640 by 360 movie gets a 1024 by 512 texture, and at
    // 4 bytes a texel a frame buffer of 2,097,152 bytes. The picture fills only part of it.
    iTextureWidth = PowerOfTwoAbove(iVideoWidth);
    iTextureHeight = PowerOfTwoAbove(iVideoHeight);
    ReleaseTexture();
    if (!CreateTexture()) return false;
    FreeFrameBuffer();
    // Multiplied in 64 bits, since 32768 by 32768 texels of 4 bytes would wrap to 0 in 32 bits and
    // slip past the check below.
    const uint64 iBytes = (uint64)iTextureWidth * iTextureHeight * iTexelSize;
    if (iBytes == 0 || iBytes > 0x7FFFFFFFu || !QEL_ALLOC_ARRAY(pFrameBuffer, (uint32)iBytes, false, 0) ||
        !pFrameBuffer)
    {
        pFrameBuffer = nullptr;
        ReleaseTexture();
        return false;
    }
    iFrameBufferSize = (uint32)iBytes;
    // The buffer is allocated without a defined picture in it, so it is blanked and uploaded
    // before the movie is registered with the player.
    ClearFrame();
    Register();
    return true;
}

void MOVMovie::ClearFrame()
{
    if (!pFrameBuffer) return;
    memset(pFrameBuffer, 0, iFrameBufferSize);
    // Zeros alone would leave four-byte texels fully transparent. Writing 255 at every fourth byte
    // from the alpha offset on (3, 7, 11 or 0, 4, 8, by format) makes the blank frame opaque
    // black.
    if (iTexelSize == 4)
    {
        uint32 aOffsets[4];
        GetChannelOffsets(iTextureFormat, iTexelSize, aOffsets);
        for (uint32 i = aOffsets[3]; i < iFrameBufferSize; i += 4) pFrameBuffer[i] = 255;
    }
    UploadFrame();
}

void MOVMovie::FreeFrameBuffer()
{
    if (pFrameBuffer) Memory::FreeArray(pFrameBuffer, false);
    pFrameBuffer = nullptr;
    iFrameBufferSize = 0;
    // Both marks fall with the buffer: a decoded mark left standing would make GetTexture upload a
    // frame whose memory is gone.
    bFrameDecoded.store(false, std::memory_order_release);
    bFrameBuffered = false;
}

void MOVMovie::Register()
{
    Kernel* pKernel = Kernel::GetInstance();
    if (MOVPlayer* pPlayer = pKernel->GetMOVPlayer()) pPlayer->RegisterMovie(this);
    if (SNDDevice* pSound = pKernel->GetSNDDevice()) pSound->RegisterMovie(this);
}

void MOVMovie::Unregister()
{
    // The reverse order of Register. A device that the kernel does not have is skipped in both.
    Kernel* pKernel = Kernel::GetInstance();
    if (SNDDevice* pSound = pKernel->GetSNDDevice()) pSound->UnregisterMovie(this);
    if (MOVPlayer* pPlayer = pKernel->GetMOVPlayer()) pPlayer->UnregisterMovie(this);
}

//------------------------------------------------------------------------------
// Playback (main thread)
//------------------------------------------------------------------------------
bool MOVMovie::Play()
{
    // Only the pause is lifted. A stop requested just before stays pending, so Stop followed by
    // Play rewinds at the next GetTexture and then plays from the start.
    ClearFlag(kFlagPaused);
    return true;
}

void MOVMovie::Pause()
{
    SetFlag(kFlagPaused);
}

void MOVMovie::Stop()
{
    // This only marks the request. The playback time and the stream stay as they are until
    // GetTexture runs ReallyStop on the main thread.
    SetFlag(kFlagPaused | kFlagStopRequested);
}

GFXTexture* MOVMovie::GetTexture()
{
    // More than a getter: it carries out a pending stop, or else retries the opening of a movie
    // whose data had not arrived, and then uploads a finished frame. Callers have to keep asking
    // for the texture for these to happen, and get null until one was created.
    if (HasFlag(kFlagStopRequested))
        ReallyStop();
    else if (!HasFlag(kFlagPaused) && HasFlag(kFlagNotOpen) && iStreamKind == kStreamOgg)
    {
        // The worker never sees a movie that is not open (it is not
        // registered, or its frame rate is 0); the lock keeps it so.
        // The texture set-up too: a rewound movie stays registered.
        Lock();
        // StreamOpen also answers true when the data is still too short, so the flag has to be
        // looked at again before a texture is set up.
        if (StreamOpen(sExternalPath.IsEmpty() ? nullptr : sExternalPath.GetBuffer()) && !HasFlag(kFlagNotOpen))
            OnOpenStream();
        Unlock();
    }

    // The frame buffer is a hand-over with a single slot. Seeing the flag with acquire makes the
    // worker's texels and fDecodedFrameTime visible here, and DecodeFrame writes nothing while the
    // flag is up.
    if (bFrameDecoded.load(std::memory_order_acquire))
    {
        // A frame is shown from its own start on, not one frame duration
        // after the previous upload: that showed the first frame one frame
        // late and made every late upload delay all the following ones.
        const float t = GetPlaybackTime();
        // At 25 frames a second frame 1 starts at 0.040: at a playback time of 0.0395 it is shown,
        // thanks to the slack, and at 0.020 it waits. While paused or prebuffering the clock
        // stands for nothing and the frame is shown at once.
        if ((GetFlags() & (kFlagPaused | kFlagPrebuffering)) != 0 || (double)t + kUploadSlack >= fDecodedFrameTime)
        {
            UploadFrame();
            // Lowered only after the upload, since the worker may overwrite the frame buffer as
            // soon as it reads false.
            bFrameDecoded.store(false, std::memory_order_release);
            fLastUploadTime = t;
        }
    }
    return pTexture;
}

void MOVMovie::ReallyStop()
{
    if (iStreamKind != kStreamNone)
    {
        // Held over the whole rewind, so that the worker does not meet a stream that is half
        // closed or half reopened.
        Lock();
        bFrameBuffered = false;
        iFrameReady = 0;
        bFrameDecoded.store(false, std::memory_order_release);
        iCatchUpCount = 0;
        // The clock, duration and rate are reset before the reopening, because OGGStreamOpen
        // stores the new duration and rate; resetting them afterwards would wipe those out.
        fFrameDuration.store(0.0f, std::memory_order_release);
        fPlaybackTime.store(0.0f, std::memory_order_release);
        fLastUploadTime = 0.0f;
        fCatchUpDuration = 0.0f;
        fFrameRate.store(0.0f, std::memory_order_release);
        if (iStreamKind == kStreamOgg)
        {
            if (SNDDevice* pSound = Kernel::GetInstance()->GetSNDDevice()) pSound->UnregisterMovie(this);
            OGGStreamClose();
            // An external movie opens from its own path again: it has no
            // resource file.
            if (OGGStreamOpen(sExternalPath.IsEmpty() ? nullptr : sExternalPath.GetBuffer()))
            {
                // When Play came after Stop, the movie is no longer paused and the last picture
                // stays up until the first new frame replaces it. Only a movie that remains
                // stopped goes black.
                if (HasFlag(kFlagPaused)) ClearFrame();
                Register();
            }
        }
        Unlock();
    }
    // Cleared even when the stream did not open again, so that a failed rewind is not repeated at
    // every GetTexture.
    ClearFlag(kFlagStopRequested);
}

// The key works from the next converted frame on; a frame already in the buffer keeps its alpha.
// The key's own alpha is no opacity but the tolerance that ApplyColorKey allows on each channel.
void MOVMovie::EnableTransparentColorKey(const GFXColor& cKey)
{
    // The worker reads the key during its conversion.
    Lock();
    cColorKey = cKey;
    SetFlag(kFlagColorKey);
    Unlock();
}

void MOVMovie::DisableTransparentColorKey()
{
    Lock();
    ClearFlag(kFlagColorKey);
    // ConvertYCbCrPicture never writes alpha, so the holes that the key made would stay in every
    // later frame if they were not filled here.
    if (pFrameBuffer && iTexelSize == 4)
    {
        // The alpha byte of the format, which is the first for formats 7
        // to 10: their last byte is a colour.
        uint32 aOffsets[4];
        GetChannelOffsets(iTextureFormat, iTexelSize, aOffsets);
        for (uint32 i = aOffsets[3]; i < iFrameBufferSize; i += 4) pFrameBuffer[i] = 255;
    }
    Unlock();
}

uint32 MOVMovie::GetAudioChannelCount() const
{
    // The header count is the sign that oVorbisInfo describes a stream. OGGStreamOpen puts it back
    // to 0 when the audio decoder cannot start, so such a movie reports no audio.
    return iVorbisHeaders ? (uint32)oVorbisInfo.channels : 0;
}

uint32 MOVMovie::GetAudioFrequency() const
{
    return iVorbisHeaders ? (uint32)oVorbisInfo.rate : 0;
}

uint32 MOVMovie::GetAudioMinimalBitRate() const
{
    // A bit rate that the stream leaves unset may be 0 or negative; without the test, -1 would be
    // cast to 4,294,967,295.
    return iVorbisHeaders && oVorbisInfo.bitrate_lower > 0 ? (uint32)oVorbisInfo.bitrate_lower : 0;
}

uint32 MOVMovie::GetAudioNominalBitRate() const
{
    return iVorbisHeaders && oVorbisInfo.bitrate_nominal > 0 ? (uint32)oVorbisInfo.bitrate_nominal : 0;
}

uint32 MOVMovie::GetAudioMaximalBitRate() const
{
    return iVorbisHeaders && oVorbisInfo.bitrate_upper > 0 ? (uint32)oVorbisInfo.bitrate_upper : 0;
}

void MOVMovie::ClearDecodedAudioBuffer()
{
    LockDecodedAudioBuffer();
    aDecodedAudio.RemoveAll(false);
    iAudioReady.store(0, std::memory_order_release);
    UnlockDecodedAudioBuffer();
}

uint32 MOVMovie::GetQueuedAudioBytes() const
{
    // libogg counts in body_fill what was paged in and in body_returned what was already given out
    // as packets. With 9,000 and 6,000, 3,000 bytes still wait for the decoder.
    if (!iVorbisHeaders || oVorbisStream.body_fill < oVorbisStream.body_returned) return 0;
    return (uint32)(oVorbisStream.body_fill - oVorbisStream.body_returned);
}

float MOVMovie::GetBufferringProgress()
{
    return iStreamKind == kStreamOgg ? OGGStreamGetBufferProgress()
                                     : (iStreamKind == kStreamVFW ? VFWStreamGetBufferProgress() : 0.0f);
}

float MOVMovie::GetPlaybackProgress()
{
    return iStreamKind == kStreamOgg ? OGGStreamGetPlaybackProgress()
                                     : (iStreamKind == kStreamVFW ? VFWStreamGetPlaybackProgress() : 0.0f);
}

float MOVMovie::GetPlaybackCursorInSeconds()
{
    return iStreamKind == kStreamOgg
               ? OGGStreamGetPlaybackCursorInSeconds()
               : (iStreamKind == kStreamVFW ? VFWStreamGetPlaybackCursorInSeconds() : 0.0f);
}

//------------------------------------------------------------------------------
// Worker
//------------------------------------------------------------------------------
void MOVMovie::AdvancePlaybackTime(float fSeconds)
{
    // A load and a separate store, not one atomic addition: calls must not overlap each other or
    // the reset in ReallyStop, which is done under the movie's lock.
    fPlaybackTime.store(GetPlaybackTime() + fSeconds, std::memory_order_release);
}

bool MOVMovie::BufferFrame()
{
    // The mark is set anew by each call. Calling again before DecodeFrame has taken the frame does
    // no harm: OGGStreamBufferFrame then reports the same frame as still ready.
    if (iStreamKind == kStreamOgg)
        bFrameBuffered = OGGStreamBufferFrame();
    else if (iStreamKind == kStreamVFW)
        bFrameBuffered = VFWStreamBufferFrame();
    else
        bFrameBuffered = false;
    return bFrameBuffered;
}

bool MOVMovie::DecodeFrame()
{
    // There is one frame buffer, so nothing is converted until GetTexture has uploaded the
    // previous frame.
    if (bFrameBuffered && !bFrameDecoded.load(std::memory_order_acquire))
    {
        bool bDecoded = false;
        if (iStreamKind == kStreamOgg)
            bDecoded = OGGStreamDecodeFrame();
        else if (iStreamKind == kStreamVFW)
            bDecoded = VFWStreamDecodeFrame();
        // The buffered frame is used up even if its conversion failed: it is skipped, not tried
        // again.
        bFrameBuffered = false;
        iFrameReady = 0;
        // Copied because the next BufferFrame overwrites fBufferedFrameTime while this frame may
        // still be waiting for its upload.
        fDecodedFrameTime = fBufferedFrameTime;
        // Published after the buffer was written.
        bFrameDecoded.store(bDecoded, std::memory_order_release);
    }
    return bFrameDecoded.load(std::memory_order_acquire);
}

bool MOVMovie::BufferAndDecodeAudio()
{
    return iStreamKind == kStreamOgg ? OGGStreamBufferAndDecodeAudio() : false;
}

void MOVMovie::EndPrebufferingIfReady()
{
    // Two conditions end the wait: the video has caught up with the clock, and more than half of
    // the buffer is filled, so that playback does not run dry again at once.
    if (GetVideoCursor() >= (double)GetPlaybackTime() && GetBufferringProgress() > 0.5f)
    {
        // The audio takes up again where the video stands, not where it was when the data ran out.
        fAudioCursor.store(GetVideoCursor(), std::memory_order_release);
        ClearFlag(kFlagPrebuffering);
    }
}

bool MOVMovie::StreamOpen(const char* pPath)
{
    return iStreamKind == kStreamOgg ? OGGStreamOpen(pPath)
                                     : (iStreamKind == kStreamVFW ? VFWStreamOpen(pPath) : false);
}

void MOVMovie::StreamClose()
{
    if (iStreamKind == kStreamOgg)
        OGGStreamClose();
    else if (iStreamKind == kStreamVFW)
        VFWStreamClose();
}

//------------------------------------------------------------------------------
// Ogg: opening and closing
//------------------------------------------------------------------------------
bool MOVMovie::OGGStreamOpen(const char* pPath)
{
    // There are three outcomes. True with a video size is an open movie; true with kFlagNotOpen
    // means that the data is still too short and the call is to be repeated; false means that the
    // data cannot become a movie. The size is zeroed first so that the second case is
    // recognisable.
    iVideoWidth = iVideoHeight = 0;
    oFile.LockStream(true);
    iReadOffset = 0;
    oFile.LockStream(false);
    if (pPath)
    {
        if (!oFile.OpenForLoad(pPath, true, "", true, nullptr, true)) return false;
    }
    else if (!OpenForLoad(oFile, true, nullptr, false))
        return false;

    oFile.LockStream(true);
    const uint32 iSize = oFile.GetSize();
    oFile.LockStream(false);
    if (iSize == 0)
    {
        // Set before any library structure is initialised, so there is nothing to clear on this
        // way out.
        SetFlag(kFlagNotOpen);
        return true;
    }
    ClearFlag(kFlagNotOpen);
    ogg_sync_init(&oSync);
    // Each ready flag is raised right after its initialisation, so OGGStreamClose can be called
    // from any later point and clears exactly what exists.
    bSyncReady = true;
    vorbis_info_init(&oVorbisInfo);
    vorbis_comment_init(&oVorbisComment);
    theora_comment_init(&oTheoraComment);
    theora_info_init(&oTheoraInfo);
    bInfoReady = true;
    iTheoraHeaders = iVorbisHeaders = 0;
    iCountedFrame = -1;
    iFedWithoutPage = 0;

    // Beginning pages: each stream's first header packet tells its kind.
    bool bHeaderPhaseOver = false;
    // Faults no further byte can mend.
    bool bBroken = false;
    bool bFailed = false;
    while (!bHeaderPhaseOver)
    {
        if (ogg_sync_pageout(&oSync, &oPage) <= 0)
        {
            if (Feed() == 0) break;
            continue;
        }
        if (!ogg_page_bos(&oPage))
        {
            // The first page that begins no stream already carries data of the streams found so
            // far. It is queued here, because the next ogg_sync_pageout would replace it.
            QueuePage();
            bHeaderPhaseOver = true;
            break;
        }
        // The kind of a stream is known only once its first packet was tried, so the page goes
        // into a temporary stream state first. It is then moved into a member or cleared.
        ogg_stream_state oTrial;
        if (ogg_stream_init(&oTrial, ogg_page_serialno(&oPage)) != 0) continue;
        ogg_stream_pagein(&oTrial, &oPage);
        ogg_packet oFirst;
        if (ogg_stream_packetout(&oTrial, &oFirst) != 1)
        {
            ogg_stream_clear(&oTrial);
            continue;
        }
        iBytesDecoded.fetch_add((int32)oFirst.bytes);
        if (!iTheoraHeaders && theora_packet_isheader(&oFirst) &&
            theora_decode_header(&oTheoraInfo, &oTheoraComment, &oFirst) >= 0)
        {
            // The copy takes over the buffers that the trial state points to, so oTrial must not
            // be cleared afterwards. Only the first Theora and the first Vorbis stream are taken;
            // further ones end in the last branch and are cleared.
            memcpy(&oTheoraStream, &oTrial, sizeof(oTrial));
            iTheoraHeaders = 1;
        }
        else if (!iVorbisHeaders && vorbis_synthesis_headerin(&oVorbisInfo, &oVorbisComment, &oFirst) >= 0)
        {
            memcpy(&oVorbisStream, &oTrial, sizeof(oTrial));
            iVorbisHeaders = 1;
        }
        else
            ogg_stream_clear(&oTrial);
    }

    // The other header packets of both streams.
    while (!bFailed && ((iTheoraHeaders && iTheoraHeaders < 3) || (iVorbisHeaders && iVorbisHeaders < 3)))
    {
        // Theora and Vorbis each have three header packets, and the first was taken above. A pass
        // that got a packet goes round again before any new page or byte is fetched.
        bool bGot = false;
        while (iTheoraHeaders && iTheoraHeaders < 3)
        {
            const int r = ogg_stream_packetout(&oTheoraStream, &oPacket);
            // Zero means that the packet is not complete yet and more pages are needed; a negative
            // answer is a gap in the data, which is fatal among headers.
            if (r == 0) break;
            if (r < 0 || theora_decode_header(&oTheoraInfo, &oTheoraComment, &oPacket) != 0)
            {
                bFailed = bBroken = true;
                break;
            }
            iBytesDecoded.fetch_add((int32)oPacket.bytes);
            iTheoraHeaders++;
            bGot = true;
        }
        while (!bFailed && iVorbisHeaders && iVorbisHeaders < 3)
        {
            const int r = ogg_stream_packetout(&oVorbisStream, &oPacket);
            if (r == 0) break;
            if (r < 0 || vorbis_synthesis_headerin(&oVorbisInfo, &oVorbisComment, &oPacket) != 0)
            {
                bFailed = bBroken = true;
                break;
            }
            iBytesDecoded.fetch_add((int32)oPacket.bytes);
            iVorbisHeaders++;
            bGot = true;
        }
        if (bFailed || bGot) continue;
        if (ogg_sync_pageout(&oSync, &oPage) > 0)
        {
            if (!ogg_page_bos(&oPage)) bHeaderPhaseOver = true;
            QueuePage();
        }
        else if (Feed() == 0)
            bFailed = true;
    }

    if (!bFailed && !iTheoraHeaders)
    {
        bFailed = true;
        // Every stream begins before the first data page: none is video.
        bBroken = bHeaderPhaseOver;
    }
    // The size decides the buffers and the numerator and denominator the frame rate, so a zero in
    // any of them is refused here, before the decoder is created and the division below is made.
    if (!bFailed && (oTheoraInfo.width == 0 || oTheoraInfo.height == 0 || oTheoraInfo.width > kMaxVideoSide ||
                     oTheoraInfo.height > kMaxVideoSide || oTheoraInfo.fps_numerator == 0 ||
                     oTheoraInfo.fps_denominator == 0))
        bFailed = bBroken = true;
    if (!bFailed)
    {
        if (theora_decode_init(&oTheoraState, &oTheoraInfo) != 0)
            bFailed = bBroken = true;
        else
            bTheoraDecoderReady = true;
    }
    if (bFailed)
    {
        // Data that can never become a movie fails at once, also while it
        // is still streaming: no video stream among the streams that began,
        // a rejected header, or more bytes than any page spans without a
        // page. A stream that ended after the last feed still holds bytes
        // nobody has read: the file thread may finish between the two, so
        // only a finished stream fed to its end is final.
        const bool bDefinite =
            bBroken || iFedWithoutPage > kMaxOggPageSize || (!IsStillStreaming() && IsAllFed());
        if (!bDefinite)
        {
            // The flag must be raised before the close, which leaves the file open when it sees
            // it. Whatever was parsed so far is thrown away, and the next attempt starts again at
            // byte 0 with more data.
            SetFlag(kFlagNotOpen);
            OGGStreamClose();
            return true;
        }
        OGGStreamClose();
        oFile.Close();
        return false;
    }

    theora_control(&oTheoraState, TH_DECCTL_GET_PPLEVEL_MAX, &iPostProcessingMaximum,
                   sizeof(iPostProcessingMaximum));
    // Starts at the best picture quality; OGGStreamBufferFrame lowers the level by steps when
    // decoding falls behind and raises it again when there is time.
    iPostProcessingLevel = iPostProcessingMaximum;
    SetPostProcessingLevel(iPostProcessingLevel);
    iPostProcessingStep = 0;
    if (iVorbisHeaders)
    {
        if (vorbis_synthesis_init(&oVorbisDsp, &oVorbisInfo) == 0)
        {
            vorbis_block_init(&oVorbisDsp, &oVorbisBlock);
            bVorbisSynthesisReady = true;
            // Room for one second of samples: stereo at 44,100 Hz reserves 88,200. A header
            // claiming more than 1,536,000 samples a second gets no reservation.
            const uint64 iSecond = (uint64)(oVorbisInfo.channels > 0 ? oVorbisInfo.channels : 0) *
                                   (uint64)(oVorbisInfo.rate > 0 ? oVorbisInfo.rate : 0);
            LockDecodedAudioBuffer();
            if (iSecond > 0 && iSecond <= 8 * 192000) aDecodedAudio.Reserve((uint32)iSecond);
            UnlockDecodedAudioBuffer();
        }
        else
        {
            // The movie goes on without sound. The structures are cleared and initialised again
            // because bInfoReady is still set, and OGGStreamClose will clear them once more.
            vorbis_comment_clear(&oVorbisComment);
            vorbis_info_clear(&oVorbisInfo);
            vorbis_info_init(&oVorbisInfo);
            vorbis_comment_init(&oVorbisComment);
            ogg_stream_clear(&oVorbisStream);
            iVorbisHeaders = 0;
        }
    }
    else
    {
        vorbis_comment_clear(&oVorbisComment);
        vorbis_info_clear(&oVorbisInfo);
        vorbis_info_init(&oVorbisInfo);
        vorbis_comment_init(&oVorbisComment);
    }

    // Reading the headers can leave complete pages inside the sync layer; they go to their streams
    // before playback asks for packets.
    PagesIntoStreams();
    iHeadersDone = 1;
    // The picture region the header gives, inside the frame that the
    // encoder padded to whole blocks; a region outside the frame (which the
    // decoder refuses already) stands for the whole frame.
    const uint64 iRight = (uint64)oTheoraInfo.offset_x + oTheoraInfo.frame_width;
    // Summed in 64 bits, as a large offset could wrap in 32 bits and make a region outside the
    // frame look as if it lay inside.
    const uint64 iBottom = (uint64)oTheoraInfo.offset_y + oTheoraInfo.frame_height;
    const bool bRegion = oTheoraInfo.frame_width > 0 && oTheoraInfo.frame_height > 0 &&
                         iRight <= oTheoraInfo.width && iBottom <= oTheoraInfo.height;
    // Theora codes whole blocks of 16 pixels, so a 1920 by 1080 picture sits in a 1920 by 1088
    // frame. The layout then has a height of 1080, and the padding lines are never converted.
    oLayout.iX = bRegion ? oTheoraInfo.offset_x : 0;
    oLayout.iY = bRegion ? oTheoraInfo.offset_y : 0;
    oLayout.iWidth = bRegion ? oTheoraInfo.frame_width : oTheoraInfo.width;
    oLayout.iHeight = bRegion ? oTheoraInfo.frame_height : oTheoraInfo.height;
    // Shifts from a luma to a chroma coordinate: 4:4:4 gives 0 and 0, 4:2:2 gives 1 and 0, 4:2:0
    // gives 1 and 1. A 640 by 368 frame in 4:2:0 therefore has chroma planes of 320 by 184.
    oLayout.iChromaShiftX = oTheoraInfo.pixelformat == OC_PF_444 ? 0 : 1;
    oLayout.iChromaShiftY = oTheoraInfo.pixelformat == OC_PF_420 ? 1 : 0;
    // A texture side holds at most 65,535 texels here.
    if (oLayout.iWidth > 0xFFFF) oLayout.iWidth = 0xFFFF;
    if (oLayout.iHeight > 0xFFFF) oLayout.iHeight = 0xFFFF;
    iVideoWidth = (uint16)oLayout.iWidth;
    iVideoHeight = (uint16)oLayout.iHeight;
    const float fRate = (float)oTheoraInfo.fps_numerator / (float)oTheoraInfo.fps_denominator;
    // 30000 over 1001 gives 29.97 frames a second and a duration of about 0.0334 seconds. A rate
    // next to nothing gives a duration of 0 instead of an enormous one.
    fFrameDuration.store(fRate < 0.000001f ? 0.0f : 1.0f / fRate, std::memory_order_release);
    fFrameRate.store(fRate, std::memory_order_release);
    return true;
}

void MOVMovie::OGGStreamClose()
{
    // Each part is guarded by its own flag or header count, which falls once the part is cleared,
    // so closing twice frees nothing twice.
    ClearDecodedAudioBuffer();
    if (bVorbisSynthesisReady)
    {
        // The block and the synthesis state refer to the Vorbis info, as the Theora state does to
        // its own, so they have to be cleared before the info structures further down.
        vorbis_block_clear(&oVorbisBlock);
        vorbis_dsp_clear(&oVorbisDsp);
        bVorbisSynthesisReady = false;
    }
    if (iVorbisHeaders) ogg_stream_clear(&oVorbisStream);
    if (bTheoraDecoderReady)
    {
        theora_clear(&oTheoraState);
        bTheoraDecoderReady = false;
    }
    if (iTheoraHeaders) ogg_stream_clear(&oTheoraStream);
    if (bInfoReady)
    {
        vorbis_comment_clear(&oVorbisComment);
        vorbis_info_clear(&oVorbisInfo);
        theora_comment_clear(&oTheoraComment);
        theora_info_clear(&oTheoraInfo);
        bInfoReady = false;
    }
    iVorbisHeaders = iTheoraHeaders = 0;
    iAudioReady.store(0, std::memory_order_release);
    fAudioCursor.store(0.0, std::memory_order_release);
    iBytesDecoded.store(0, std::memory_order_release);
    iFrameReady = 0;
    iGranulePosition = -1;
    iCountedFrame = -1;
    // A cursor of exactly 0 means that nothing was decoded yet: OGGStreamBufferFrame and
    // OGGStreamBufferAndDecodeAudio both take it as the sign to set their starting point.
    fVideoCursor.store(0.0, std::memory_order_release);
    if (bSyncReady)
    {
        ogg_sync_clear(&oSync);
        bSyncReady = false;
    }
    // A movie that only waits for data keeps its file open.
    if (!HasFlag(kFlagNotOpen)) oFile.Close();
    iHeadersDone = 0;
    oFile.LockStream(true);
    iReadOffset = 0;
    oFile.LockStream(false);
    fFrameRate.store(0.0f, std::memory_order_release);
}

//------------------------------------------------------------------------------
// Ogg: feeding the sync layer from the file buffer
//------------------------------------------------------------------------------
uint32 MOVMovie::Feed()
{
    if (!bSyncReady) return 0;
    // Every byte is handed over, the file's last one too: holding back the
    // last byte left a complete file's last page undecoded.
    uint32 n = 0;
    // The lock covers the size, the copy and the offset together, since the file thread may be
    // adding to the same buffer.
    oFile.LockStream(true);
    Buffer& oData = oFile.GetStream();
    const uint32 iSize = oData.GetSize();
    if (iReadOffset < iSize)
    {
        n = iSize - iReadOffset < kFeedSize ? iSize - iReadOffset : kFeedSize;
        // libogg lends room for n bytes, and ogg_sync_wrote then tells how many were filled.
        // Without room nothing is consumed and the answer is 0, the same as for a buffer with
        // nothing left to feed.
        char* pTarget = ogg_sync_buffer(&oSync, (long)n);
        if (pTarget)
        {
            memcpy(pTarget, oData.GetData() + iReadOffset, n);
            ogg_sync_wrote(&oSync, (long)n);
            iReadOffset += n;
        }
        else
            n = 0;
    }
    oFile.LockStream(false);
    // Counting stops once past the limit, so the counter cannot overflow on a long stream;
    // QueuePage sets it back to 0 with each page found.
    if (iFedWithoutPage <= kMaxOggPageSize) iFedWithoutPage += n;
    return n;
}

bool MOVMovie::IsAllFed()
{
    oFile.LockStream(true);
    // True for an empty buffer as well, which is why HandleEndOfData asks about emptiness first.
    const bool bAll = iReadOffset >= oFile.GetStream().GetSize();
    oFile.LockStream(false);
    return bAll;
}

bool MOVMovie::IsFileBufferEmpty()
{
    oFile.LockStream(true);
    const bool bEmpty = oFile.GetStream().GetSize() == 0;
    oFile.LockStream(false);
    return bEmpty;
}

bool MOVMovie::IsStillStreaming()
{
    oFile.LockStream(true);
    // A stream that has read every byte of a known total is complete, even
    // before the file thread's next pass takes it off its list.
    // (A cache's total is only known once its download ends.)
    const uint8 iFlags = oFile.GetStreamFlags();
    // A total of 0 is unknown and counts as still streaming while the flag is up. With a known
    // total, 1,000,000 bytes read of 1,000,000 is complete whatever the flag says.
    const bool bStreaming = (iFlags & File::kStreamFlagStreaming) != 0 &&
                            ((iFlags & File::kStreamFlagCache) != 0 || oFile.GetTotalSize() == 0 ||
                             oFile.GetStreamOffset() < oFile.GetTotalSize());
    oFile.LockStream(false);
    return bStreaming;
}

void MOVMovie::Compact()
{
    oFile.LockStream(true);
    // Drops the bytes that libogg already has a copy of. The offset counts from the start of the
    // buffer, so it must return to 0 under the same lock: 500 bytes with 300 fed become 200 bytes
    // with the offset at 0.
    oFile.GetStream().RemoveLeft(iReadOffset);
    iReadOffset = 0;
    oFile.LockStream(false);
}

bool MOVMovie::CompactIfDue()
{
    // Only a growing buffer is trimmed; a file that has arrived completely keeps its bytes until
    // all are fed. OGGStreamBufferFrame takes the answer true as the end of its work for this
    // call.
    if (iReadOffset <= kCompactionThreshold || !IsStillStreaming()) return false;
    Compact();
    return true;
}

void MOVMovie::EmptyFileBuffer()
{
    oFile.LockStream(true);
    oFile.GetStream().SetDataSize(0);
    iReadOffset = 0;
    oFile.LockStream(false);
}

void MOVMovie::QueuePage()
{
    iFedWithoutPage = 0;
    // Every page is offered to both streams. ogg_stream_pagein refuses a page with another
    // stream's serial number, so no sorting is needed here.
    if (iTheoraHeaders) ogg_stream_pagein(&oTheoraStream, &oPage);
    if (iVorbisHeaders) ogg_stream_pagein(&oVorbisStream, &oPage);
}

void MOVMovie::PagesIntoStreams()
{
    while (ogg_sync_pageout(&oSync, &oPage) > 0) QueuePage();
}

bool MOVMovie::HandleEndOfData()
{
    // The end is reached in two steps. The call that finds every byte fed empties the buffer
    // further down; a later call finds it empty and decides: prebuffering while more is to come, a
    // pause when the file is finished.
    if (iBytesDecoded.load(std::memory_order_acquire) > 0 && IsFileBufferEmpty())
    {
        if (IsStillStreaming())
            SetFlag(kFlagPrebuffering);
        else
        {
            SetFlag(kFlagPaused);
            oFile.LockStream(true);
            const uint32 iTotal = oFile.GetTotalSize();
            oFile.LockStream(false);
            // The count holds packet bytes, without the page headers, and so would stay below the
            // file size. Setting it to the total lets OGGStreamGetPlaybackProgress reach 1.
            iBytesDecoded.store((int32)(iTotal > 0x7FFFFFFFu ? 0x7FFFFFFFu : iTotal), std::memory_order_release);
        }
        return true;
    }
    if (IsAllFed())
    {
        EmptyFileBuffer();
        return true;
    }
    // There are unread bytes left: the caller goes on to Feed.
    return false;
}

//------------------------------------------------------------------------------
// Ogg: video buffering
//------------------------------------------------------------------------------
void MOVMovie::SetPostProcessingLevel(int32 iLevel)
{
    if (!bTheoraDecoderReady) return;
    int iValue = iLevel;
    theora_control(&oTheoraState, TH_DECCTL_SET_PPLEVEL, &iValue, sizeof(iValue));
}

bool MOVMovie::CountFramePacket(const ogg_packet& o, int64& iFrame)
{
    // Header packets (high bit set) carry no frame.
    if (o.bytes > 0 && (o.packet[0] & 0x80)) return false;
    // If a page's granule gives frame 9, the next two packets without one are frames 10 and 11. An
    // empty packet passes the header test above and counts as a frame too.
    if (o.granulepos >= 0)
    {
        const int64 f = theora_granule_frame(&oTheoraState, o.granulepos);
        // A granule that the decoder cannot turn into a frame leaves the count where it was.
        if (f < 0) return false;
        iCountedFrame = f;
    }
    else
        iCountedFrame++;
    iFrame = iCountedFrame;
    return true;
}

bool MOVMovie::OGGStreamBufferFrame()
{
    if (HasFlag(kFlagNotOpen) || !bTheoraDecoderReady) return false;
    const double fDuration = (double)GetFrameDuration();
    const double t = (double)GetPlaybackTime();
    // The cursor is the end of the newest decoded frame. At 25 frames a second and a playback time
    // of 0.10, a cursor of 0.16 is past 0.14 and nothing is done; a cursor of 0.12 lets frame 3 be
    // decoded, which ends at 0.16.
    if (GetVideoCursor() > t + fDuration) return iFrameReady != 0;
    iFrameReady = 0;
    // Late frames are decoded without post-processing, as nobody sees them; the level is put back
    // just before the frame that will be shown.
    SetPostProcessingLevel(0);
    // The step was chosen by the previous call, so quality moves by at most one level a call.
    iPostProcessingLevel += iPostProcessingStep;
    if (iPostProcessingLevel < 0) iPostProcessingLevel = 0;
    if (iPostProcessingLevel > iPostProcessingMaximum) iPostProcessingLevel = iPostProcessingMaximum;
    int32 iCount = 1;

    while (iTheoraHeaders && !iFrameReady)
    {
        if (ogg_stream_packetout(&oTheoraStream, &oPacket) > 0)
        {
            int64 iFrame = 0;
            if (!CountFramePacket(oPacket, iFrame)) continue;
            iBytesDecoded.fetch_add((int32)oPacket.bytes);
            double fLead = 0.0;
            // At a cursor of 0 there is no frame to measure by: the first packet is decoded
            // whatever the clock says and sets the cursor below.
            if (GetVideoCursor() > 0.0)
            {
                const double fTime = (double)(iFrame + 1) * fDuration;
                fVideoCursor.store(fTime, std::memory_order_release);
                // The time left until this frame ends. Frame 10 at 0.04 seconds a frame ends at
                // 0.44; with the clock at 0.50 the lead is -0.06, and the frame is too late to
                // show.
                fLead = fTime - t;
                if (fLead < 0.0)
                {
                    // Late: decoded for the frames that follow, not shown.
                    theora_decode_packetin(&oTheoraState, &oPacket);
                    iGranulePosition = oTheoraState.granulepos;
                    iCount++;
                    iPostProcessingStep = iPostProcessingLevel > 0 ? -1 : 0;
                    continue;
                }
            }
            SetPostProcessingLevel(iPostProcessingLevel);
            theora_decode_packetin(&oTheoraState, &oPacket);
            iGranulePosition = oTheoraState.granulepos;
            if (GetVideoCursor() == 0.0)
            {
                // The decoder now knows the first frame's number, which may be above 0, and the
                // count of the later packets is aligned to it. Without a usable number the stream
                // is taken to start at frame 0.
                const int64 f = theora_granule_frame(&oTheoraState, oTheoraState.granulepos);
                if (f >= 0) iCountedFrame = f;
                fVideoCursor.store((double)((f >= 0 ? f : 0) + 1) * fDuration, std::memory_order_release);
            }
            // More than a quarter of a frame to spare, 0.01 seconds at 25 frames a second, allows
            // one level more at the next call.
            if (fLead > 0.25 * fDuration) iPostProcessingStep = iPostProcessingLevel < iPostProcessingMaximum ? 1 : 0;
            // iCount is how many frames this call decoded. Four frames of 0.04 seconds give a
            // catch-up of 0.16, which the audio side adds to its window; a following call with one
            // frame lowers the count to 3 and sets the duration to 0. A catch-up of a second or
            // more is not recorded.
            if (iCount >= iCatchUpCount && (float)iCount < GetFrameRate())
            {
                iCatchUpCount = iCount;
                fCatchUpDuration = (float)((double)iCount * fDuration);
            }
            else
            {
                iCatchUpCount--;
                fCatchUpDuration = 0.0f;
            }
            // The frame shows from its start: one frame before its end.
            fBufferedFrameTime = GetVideoCursor() - fDuration;
            iFrameReady = 1;
            continue;
        }
        if (HandleEndOfData()) break;
        if (IsStillStreaming())
        {
            // Trimming the buffer ends the work for this call; the next one goes on from the same
            // position in the stream.
            if (CompactIfDue()) break;
            oFile.LockStream(true);
            const uint32 iSize = oFile.GetStream().GetSize();
            oFile.LockStream(false);
            // Less than one full feed has arrived, so it is left to grow. Playback is put on hold
            // only when the clock has run ahead of the video by more than kPrebufferLag.
            if (iSize - iReadOffset < kFeedSize)
            {
                if (t - GetVideoCursor() > (double)kPrebufferLag)
                    SetFlag(kFlagPrebuffering);
                else
                    ClearFlag(kFlagPrebuffering);
                return iFrameReady != 0;
            }
        }
        if (Feed() == 0) break;
        PagesIntoStreams();
    }
    CompactIfDue();
    return iFrameReady != 0;
}

//------------------------------------------------------------------------------
// Conversion
//------------------------------------------------------------------------------
void MOVMovie::GetChannelOffsets(uint8 iFormat, uint32 iTexelSize, uint32 aOffsets[4])
{
    // Byte offsets of red, green, blue and alpha within a texel. A three-byte texel has no alpha
    // and its fourth offset of 0 is a colour byte, so callers must write alpha only when the texel
    // size is 4.
    const bool bFour = iTexelSize >= 4;
    switch (iFormat)
    {
    case 2:
    case 5:
    case 6:
        aOffsets[0] = 2, aOffsets[1] = 1, aOffsets[2] = 0, aOffsets[3] = bFour ? 3 : 0;
        break;
    case 7:
    case 8:
        aOffsets[0] = 1, aOffsets[1] = 2, aOffsets[2] = 3, aOffsets[3] = 0;
        break;
    case 9:
    case 10:
        aOffsets[0] = 3, aOffsets[1] = 2, aOffsets[2] = 1, aOffsets[3] = 0;
        break;
    default:
        aOffsets[0] = 0, aOffsets[1] = 1, aOffsets[2] = 2, aOffsets[3] = bFour ? 3 : 0;
        break;
    }
}

// Converts the picture region to RGB, upside down: row 0 of the output is the picture's last line.
// Texels beyond iColumns and iRows, and every alpha byte, keep what they held.
void MOVMovie::ConvertYCbCrPicture(const Plane& oY, const Plane& oCb, const Plane& oCr, const PictureLayout& o,
                                   uint32 iColumns, uint32 iRows, uint8* pTexels, uint32 iRowTexels,
                                   uint32 iTexelSize, uint8 iFormat)
{
    uint32 aOffsets[4];
    GetChannelOffsets(iFormat, iTexelSize, aOffsets);
    const uint32 r0 = aOffsets[0], g0 = aOffsets[1], b0 = aOffsets[2];
    if (iRows > o.iHeight) iRows = o.iHeight;
    if (iColumns > o.iWidth) iColumns = o.iWidth;
    for (uint32 r = 0; r < iRows; r++)
    {
        const uint32 iLine = o.iY + o.iHeight - 1 - r;
        const uint8* pY = oY.pData + (int64)iLine * oY.iStride;
        const uint8* pCb = oCb.pData + (int64)(iLine >> o.iChromaShiftY) * oCb.iStride;
        const uint8* pCr = oCr.pData + (int64)(iLine >> o.iChromaShiftY) * oCr.iStride;
        uint8* pOut = pTexels + (uint64)r * iRowTexels * iTexelSize;
        // Neighbouring pixels share a chroma sample in subsampled streams:
        // its terms are computed once.
        uint32 iChroma = 0xFFFFFFFFu;
        int32 iRed = 0, iGreen = 0, iBlue = 0;
        for (uint32 x = 0; x < iColumns; x++, pOut += iTexelSize)
        {
            // The region's offset is added before the shift, so an odd offset still meets the
            // right chroma sample: with an offset of 3 and a shift of 1, the first pixel uses
            // sample 1 and the next one sample 2.
            const uint32 iColumn = o.iX + x;
            const uint32 c = iColumn >> o.iChromaShiftX;
            if (c != iChroma)
            {
                iChroma = c;
                const int32 U = (int32)pCb[c] - 128;
                const int32 V = (int32)pCr[c] - 128;
                // Factors in 16-bit fixed point: 91881 / 65536 is about 1.402. For Y 100, Cb 128
                // and Cr 178, V is 50, the red term 70 and the green term 35, which gives the
                // colour (170, 65, 100).
                iRed = (91881 * V) >> 16;
                iGreen = ((22553 * U) >> 16) + ((46801 * V) >> 16);
                iBlue = (116129 * U) >> 16;
            }
            const int32 Y = pY[iColumn];
            pOut[r0] = ClampByte(Y + iRed);
            pOut[g0] = ClampByte(Y - iGreen);
            pOut[b0] = ClampByte(Y + iBlue);
        }
    }
}

void MOVMovie::ConvertYCbCrFrame(const Plane& oY, const Plane& oCb, const Plane& oCr, uint32 iPairs,
                                 uint32 iRows, uint32 iVideoHeight, uint8* pTexels, uint32 iRowTexels,
                                 uint32 iTexelSize, uint8 iFormat)
{
    // The same conversion for a 4:2:0 picture without an offset, its width given in pairs of
    // pixels: 320 pairs are 640 columns.
    const PictureLayout o = {0, 0, 2 * iPairs, iVideoHeight, 1, 1};
    ConvertYCbCrPicture(oY, oCb, oCr, o, 2 * iPairs, iRows, pTexels, iRowTexels, iTexelSize, iFormat);
}

// For four-byte texels only. Alpha is written for every texel, 0 inside the key's range and 255
// outside, so the holes of the previous frame close by themselves.
void MOVMovie::ApplyColorKey(uint8* pTexels, uint32 iColumns, uint32 iRows, uint32 iRowTexels, uint8 iFormat,
                             const GFXColor& cKey)
{
    uint32 aOffsets[4];
    GetChannelOffsets(iFormat, 4, aOffsets);
    const int32 iTolerance = cKey.GetAlpha();
    const int32 aKey[3] = {cKey.GetRed(), cKey.GetGreen(), cKey.GetBlue()};
    int32 aLow[3], aHigh[3];
    for (uint32 c = 0; c < 3; c++)
    {
        // The key's alpha widens each channel both ways, held within a byte: the key (0, 255, 0)
        // with alpha 40 matches red and blue from 0 to 40 and green from 215 to 255.
        aLow[c] = aKey[c] - iTolerance < 0 ? 0 : aKey[c] - iTolerance;
        aHigh[c] = aKey[c] + iTolerance > 255 ? 255 : aKey[c] + iTolerance;
    }
    for (uint32 r = 0; r < iRows; r++)
    {
        uint8* p = pTexels + (uint64)r * iRowTexels * 4;
        for (uint32 x = 0; x < iColumns; x++, p += 4)
        {
            bool bKeyed = true;
            for (uint32 c = 0; c < 3 && bKeyed; c++)
            {
                const int32 v = p[aOffsets[c]];
                bKeyed = v >= aLow[c] && v <= aHigh[c];
            }
            p[aOffsets[3]] = bKeyed ? 0 : 255;
        }
    }
}

bool MOVMovie::OGGStreamDecodeFrame()
{
    if (HasFlag(kFlagNotOpen) || !bTheoraDecoderReady || !bFrameBuffered || !pFrameBuffer || !pTexture)
        return false;
    yuv_buffer oYUV;
    memset(&oYUV, 0, sizeof(oYUV));
    // The planes returned belong to the decoder and are not copies, so they have to be converted
    // before the next packet is decoded.
    if (theora_decode_YUVout(&oTheoraState, &oYUV) != 0) return false;
    if (!oYUV.y || !oYUV.u || !oYUV.v) return false;
    // The planes bound what is read: the picture must lie inside the luma
    // plane, and the chroma planes must be the luma plane's size shifted by
    // the stream's subsampling.
    const PictureLayout& o = oLayout;
    if (o.iWidth == 0 || o.iHeight == 0) return false;
    if (oYUV.y_width <= 0 || oYUV.y_height <= 0 || oYUV.uv_width <= 0 || oYUV.uv_height <= 0) return false;
    if ((uint64)o.iX + o.iWidth > (uint64)oYUV.y_width || (uint64)o.iY + o.iHeight > (uint64)oYUV.y_height)
        return false;
    // Chroma sizes round up: a luma width of 33 needs 17 samples at a shift of 1, and 33 at a
    // shift of 0.
    if ((uint32)oYUV.uv_width != ((uint32)oYUV.y_width + (1u << o.iChromaShiftX) - 1) >> o.iChromaShiftX ||
        (uint32)oYUV.uv_height != ((uint32)oYUV.y_height + (1u << o.iChromaShiftY) - 1) >> o.iChromaShiftY)
        return false;
    const uint32 iColumns = o.iWidth < iTextureWidth ? o.iWidth : iTextureWidth;
    const uint32 iRows = o.iHeight < iTextureHeight ? o.iHeight : iTextureHeight;
    const Plane oY = {oYUV.y, oYUV.y_stride};
    const Plane oCb = {oYUV.u, oYUV.uv_stride};
    const Plane oCr = {oYUV.v, oYUV.uv_stride};
    ConvertYCbCrPicture(oY, oCb, oCr, o, iColumns, iRows, pFrameBuffer, iTextureWidth, iTexelSize, iTextureFormat);
    if (iTexelSize == 4 && HasFlag(kFlagColorKey))
        ApplyColorKey(pFrameBuffer, iColumns, iRows, iTextureWidth, iTextureFormat, cColorKey);
    return true;
}

//------------------------------------------------------------------------------
// Ogg: audio
//------------------------------------------------------------------------------
bool MOVMovie::OGGStreamBufferAndDecodeAudio()
{
    if (!iVorbisHeaders || !bVorbisSynthesisReady || HasFlag(kFlagNotOpen)) return false;
    LockDecodedAudioBuffer();
    const bool bWaiting = !aDecodedAudio.IsEmpty();
    UnlockDecodedAudioBuffer();
    const double t = (double)GetPlaybackTime();
    if (bWaiting)
    {
        iAudioReady.store(1, std::memory_order_release);
        // Nothing has taken the samples (this platform's sound device takes
        // none): the audio whose time has passed can no longer be played.
        // It is decoded, to keep the decoder in step, and dropped, so that
        // its pages do not pile up in the stream for the whole movie.
        if (GetAudioCursor() < t) DecodeAudio(t, false);
        return true;
    }
    // The first call only places the cursor: at a playback time of 0.20 with a catch-up of 0.04 it
    // becomes 0.16, and decoding starts with the next call. If the result is 0, the following call
    // sets it again.
    if (GetAudioCursor() == 0.0)
    {
        fAudioCursor.store(t - (double)fCatchUpDuration, std::memory_order_release);
        return true;
    }
    DecodeAudio(t, true);
    LockDecodedAudioBuffer();
    const bool bSamples = !aDecodedAudio.IsEmpty();
    UnlockDecodedAudioBuffer();
    // Samples gathered while prebuffering are not announced until playback goes on.
    iAudioReady.store(!HasFlag(kFlagPrebuffering) && bSamples ? 1 : 0, std::memory_order_release);
    return true;
}

// With bKeep, samples near the clock go to the decoded buffer and decoding runs until the cursor
// is past t plus the catch-up. Without it, audio is decoded and thrown away until the cursor
// reaches t.
void MOVMovie::DecodeAudio(double t, bool bKeep)
{
    const double fDuration = (double)GetFrameDuration();
    const int32 iRate = oVorbisInfo.rate > 0 ? (int32)oVorbisInfo.rate : 1;
    const int32 iChannels = oVorbisInfo.channels;
    int64 iBudget = bKeep ? (int64)iRate * (int64)(fDuration * 0.5) : 0;
    bool bFirst = bKeep;
    while (bKeep ? (bFirst || iBudget > 0 || GetAudioCursor() <= t + (double)fCatchUpDuration) : GetAudioCursor() < t)
    {
        bFirst = false;
        float** pPCM = nullptr;
        // This only shows the samples that are ready, n for each channel; vorbis_synthesis_read
        // below consumes them, whether they were kept or not.
        const int n = vorbis_synthesis_pcmout(&oVorbisDsp, &pPCM);
        if (n > 0)
        {
            // A block too far behind the clock is dropped: at t 2.0 with frames of 0.04 seconds
            // and no catch-up, one starting at 1.95 goes and one starting at 1.97 stays.
            if (bKeep && !HasFlag(kFlagPrebuffering) &&
                (double)fCatchUpDuration + GetAudioCursor() + fDuration >= t)
            {
                LockDecodedAudioBuffer();
                for (int i = 0; i < n; i++)
                {
                    // Samples are interleaved, one of each channel in turn. A value beyond full
                    // scale, such as 1.2, is held at 32767 instead of wrapping in the 16-bit cast.
                    for (int32 c = 0; c < iChannels; c++)
                    {
                        const float s = pPCM[c][i];
                        const int16 v = s > 1.0f ? 32767 : (s < -1.0f ? -32767 : (int16)lrintf(s * 32767.0f));
                        if (aDecodedAudio.Add(v) < 0) break;
                    }
                }
                UnlockDecodedAudioBuffer();
            }
            vorbis_synthesis_read(&oVorbisDsp, n);
            // The cursor moves on for dropped samples too, so it keeps to the stream's own time:
            // 1,024 samples at 44,100 Hz are about 0.023 seconds.
            fAudioCursor.store(GetAudioCursor() + (double)n / (double)iRate, std::memory_order_release);
            iBudget -= n;
            continue;
        }
        if (ogg_stream_packetout(&oVorbisStream, &oPacket) > 0)
        {
            iBytesDecoded.fetch_add((int32)oPacket.bytes);
            // A packet that the decoder rejects is passed over and the loop goes on with the next
            // one.
            if (vorbis_synthesis(&oVorbisBlock, &oPacket) == 0) vorbis_synthesis_blockin(&oVorbisDsp, &oVorbisBlock);
            continue;
        }
        if (HandleEndOfData()) break;
        if (IsStillStreaming())
        {
            CompactIfDue();
            oFile.LockStream(true);
            const uint32 iSize = oFile.GetStream().GetSize();
            oFile.LockStream(false);
            if (iSize - iReadOffset < kFeedSize) break;
        }
        if (Feed() == 0) break;
        // Bytes fed for the audio bring video pages as well. They are queued in the video stream
        // at once, so neither side loses data to the other.
        PagesIntoStreams();
    }
}

//------------------------------------------------------------------------------
// Ogg: progress
//------------------------------------------------------------------------------
float MOVMovie::OGGStreamGetBufferProgress()
{
    oFile.LockStream(true);
    const Buffer& oData = oFile.GetStream();
    const uint32 iSize = oData.GetSize(), iCapacity = oData.GetCapacity();
    const bool bAllFed = iReadOffset >= iSize;
    oFile.LockStream(false);
    const bool bStreaming = IsStillStreaming();
    // A complete file is whole whatever is left of its buffer: once fed and
    // emptied it would read as nothing buffered, and a movie prebuffering at
    // its end would wait for ever.
    if (!bStreaming) return 1.0f;
    if (iSize == 0) return 0.0f;
    // Everything that has arrived is with the decoder, so the fill level of the buffer says
    // nothing any more and counts as full.
    if (bAllFed) return 1.0f;
    if (iCapacity == 0) return 0.0f;
    // 300,000 bytes in a buffer with room for 1,000,000 give 0.3. The cap at 0.99 keeps 1 for the
    // two cases above.
    const float f = (float)iSize / (float)iCapacity;
    return f > 0.99f ? 0.99f : f;
}

float MOVMovie::OGGStreamGetPlaybackProgress()
{
    oFile.LockStream(true);
    const uint32 iTotal = oFile.GetTotalSize();
    oFile.LockStream(false);
    const bool bStreaming = IsStillStreaming();
    if (iTotal == 0) return 0.0f;
    const int32 iDecoded = iBytesDecoded.load(std::memory_order_acquire);
    // Equality comes about when HandleEndOfData sets the count to the total; up to then the value
    // stays at 0.99 or below.
    if ((uint32)iDecoded == iTotal && !bStreaming) return 1.0f;
    const float f = (float)iDecoded / (float)iTotal;
    return f > 0.99f ? 0.99f : f;
}

float MOVMovie::OGGStreamGetPlaybackCursorInSeconds()
{
    // The end of the newest decoded frame, which can lie ahead of the playback clock.
    return (float)GetVideoCursor();
}

} // namespace EngineCore
} // namespace Torvane
