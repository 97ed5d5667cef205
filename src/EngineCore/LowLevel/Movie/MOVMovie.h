//------------------------------------------------------------------------------
// A movie: a resource of type 16, a plain Ogg file (no resource header) with
// one Theora video stream and at most one Vorbis audio stream, played into a
// texture.
//
// The movie player's worker thread buffers, decodes and converts each
// registered movie under its movie lock (try-locked, so a busy movie is
// skipped); the main thread asks for the texture, which uploads the newest
// converted frame when it is due. The file may still be filling while it
// plays (movies are the one streamed resource type): the movie feeds what is
// there, 16 KiB at a time, and waits (prebuffers) for the rest.
//
// Index:
//   resource      Create, Load, LoadExternal, Reload, Save, Release
//   playback      Play, Pause, Stop, GetTexture, colour key, progress
//   audio         the decoded samples the sound device may take
//   worker        Lock, TryLock, Unlock, AdvancePlaybackTime, BufferFrame,
//                 DecodeFrame, BufferAndDecodeAudio, EndPrebuffering
//   streams       OGGStream... (Ogg), VFWStream... (nothing on this platform)
//   conversion    ConvertYCbCrFrame, ApplyColorKey
//
// Hand-overs between the threads:
//   frame decoded   the worker writes the frame buffer only while it is
//                   clear and sets it (release) after the conversion; the
//                   main thread uploads only while it is set (acquire) and
//                   clears it afterwards
//   flags, playback time, frame rate, cursors: atomics, read by either side
//   decoded audio   under the decoded-audio lock
//   the file buffer under the file's stream lock (the file manager's thread)
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;

class MOVMovie : public Resource
{
public:
    enum Flag : uint32
    {
        kFlagPaused = 0x01,
        kFlagStopRequested = 0x02,
        kFlagPrebuffering = 0x04,
        kFlagNotOpen = 0x10,
        kFlagColorKey = 0x20,
    };

    enum StreamKind : int32
    {
        kStreamNone = 0,
        kStreamOgg = 1,
        kStreamVFW = 2,
    };

    // Bytes handed to the Ogg sync layer at a time; a file still filling is
    // only fed once this much waits.
    static const uint32 kFeedSize = 0x4000;
    // Fed bytes are dropped from the front of a streamed file's buffer past
    // half of the file manager's stream block.
    static const uint32 kCompactionThreshold = 262144;
    // A streamed movie whose video lags playback by more than this waits.
    static constexpr float kPrebufferLag = 2.0f;

    MOVMovie();
    ~MOVMovie() override;

    // A new empty movie with one reference; false, with null and the error
    // "Not enougth memory to allocate movie", when memory runs out.
    static bool Create(MOVMovie** ppMovie);

    //--------------------------------------------------------------------------
    // Resource
    //--------------------------------------------------------------------------
    void Release() override;
    bool Load() override;
    bool Reload() override;
    // Nothing is written: movies are made outside the engine.
    bool Save() override;
    // A file outside the pack: "file://<path>" as given, any other path under
    // the kernel's work path; the extension must be "ogg".
    bool LoadExternal(const String& sPath);

    //--------------------------------------------------------------------------
    // Playback (main thread)
    //--------------------------------------------------------------------------
    bool Play();
    void Pause();
    // The stream is rewound by the next GetTexture.
    void Stop();
    // The texture after the due work: a pending rewind, a retried open, an
    // upload of a converted frame. Null until a texture was set up.
    GFXTexture* GetTexture();
    // Red, green and blue of the key; its alpha byte is the tolerance.
    void EnableTransparentColorKey(const GFXColor& cKey);
    void DisableTransparentColorKey();
    float GetBufferringProgress();
    // Whether the movie's file is still coming in: a download not yet over,
    // or a file the file thread has not read to its end.
    bool IsStillStreaming();
    // 0 to 1; 1 only once a complete file was used up.
    float GetPlaybackProgress();
    float GetPlaybackCursorInSeconds();

    uint32 GetAudioChannelCount() const;
    uint32 GetAudioFrequency() const;
    uint32 GetAudioMinimalBitRate() const;
    uint32 GetAudioNominalBitRate() const;
    uint32 GetAudioMaximalBitRate() const;

    uint32 GetFlags() const { return iMovieFlags.load(std::memory_order_acquire); }
    bool IsPlaying() const { return (GetFlags() & (kFlagPaused | kFlagStopRequested | kFlagPrebuffering)) == 0; }
    bool IsPaused() const { return (GetFlags() & kFlagPaused) != 0; }
    bool IsPrebuffering() const { return (GetFlags() & kFlagPrebuffering) != 0; }
    bool IsNotOpen() const { return (GetFlags() & kFlagNotOpen) != 0; }
    int32 GetStreamKind() const { return iStreamKind; }
    float GetPlaybackTime() const { return fPlaybackTime.load(std::memory_order_acquire); }
    float GetFrameRate() const { return fFrameRate.load(std::memory_order_acquire); }
    float GetFrameDuration() const { return fFrameDuration.load(std::memory_order_acquire); }
    double GetVideoCursor() const { return fVideoCursor.load(std::memory_order_acquire); }
    double GetAudioCursor() const { return fAudioCursor.load(std::memory_order_acquire); }
    // The picture the stream shows: its size, and where it lies in the
    // encoded frame, which may be larger.
    uint16 GetVideoWidth() const { return iVideoWidth; }
    uint16 GetVideoHeight() const { return iVideoHeight; }
    uint32 GetPictureX() const { return oLayout.iX; }
    uint32 GetPictureY() const { return oLayout.iY; }
    uint16 GetTextureWidth() const { return iTextureWidth; }
    uint16 GetTextureHeight() const { return iTextureHeight; }
    GFXColor GetColorKey() const { return cColorKey; }
    // The converted frame (rows bottom-up, texture width texels a row); read
    // it only while IsFrameDecoded.
    const uint8* GetFrameBuffer() const { return pFrameBuffer; }
    bool IsFrameDecoded() const { return bFrameDecoded.load(std::memory_order_acquire); }
    const String& GetExternalPath() const { return sExternalPath; }
    int32 GetCatchUpCount() const { return iCatchUpCount; }
    float GetCatchUpDuration() const { return fCatchUpDuration; }
    int32 GetPostProcessingLevel() const { return iPostProcessingLevel; }
    int32 GetPostProcessingMaximum() const { return iPostProcessingMaximum; }

    //--------------------------------------------------------------------------
    // Decoded audio, for the sound device
    //--------------------------------------------------------------------------
    // Interleaved signed 16-bit samples; hold the lock while reading them.
    Array<int16>& GetDecodedAudioBuffer() { return aDecodedAudio; }
    void LockDecodedAudioBuffer() { oDecodedAudioMutex.Lock(); }
    void UnlockDecodedAudioBuffer() { oDecodedAudioMutex.Unlock(); }
    bool IsDecodedAudioBufferReady() const { return iAudioReady.load(std::memory_order_acquire) == 1; }
    void ClearDecodedAudioBuffer();
    // Bytes of Vorbis packets waiting in the stream for the decoder.
    uint32 GetQueuedAudioBytes() const;

    //--------------------------------------------------------------------------
    // Worker (the movie player's thread), between TryLock and Unlock
    //--------------------------------------------------------------------------
    void Lock() { oMovieMutex.Lock(); }
    bool TryLock() { return oMovieMutex.TryLock(); }
    void Unlock() { oMovieMutex.Unlock(); }
    void AdvancePlaybackTime(float fSeconds);
    bool BufferFrame();
    bool DecodeFrame();
    bool BufferAndDecodeAudio();
    // Ends prebuffering once the video has reached the playback time and the
    // file is more than half buffered; the audio resumes at the video.
    void EndPrebufferingIfReady();

    //--------------------------------------------------------------------------
    // Streams by kind
    //--------------------------------------------------------------------------
    bool OGGStreamOpen(const char* pPath);
    void OGGStreamClose();
    bool OGGStreamBufferFrame();
    bool OGGStreamDecodeFrame();
    bool OGGStreamBufferAndDecodeAudio();
    float OGGStreamGetBufferProgress();
    float OGGStreamGetPlaybackProgress();
    float OGGStreamGetPlaybackCursorInSeconds();

    // Video for Windows: never selected on this platform.
    bool VFWStreamOpen(const char*) { return false; }
    void VFWStreamClose() {}
    bool VFWStreamBufferFrame() { return false; }
    bool VFWStreamDecodeFrame() { return false; }
    float VFWStreamGetPlaybackCursorInSeconds() { return 0.0f; }
    float VFWStreamGetPlaybackProgress() { return 0.0f; }
    float VFWStreamGetBufferProgress() { return 0.0f; }

    //--------------------------------------------------------------------------
    // Conversion
    //--------------------------------------------------------------------------
    // Y'CbCr planes into texels, rows bottom-up: output row r takes picture
    // row (height - 1 - r). The alpha byte is left as it is. Texel byte
    // order by texture format: 2, 5, 6 blue-green-red; 7, 8
    // alpha-red-green-blue; 9, 10 alpha-blue-green-red; the others
    // red-green-blue(-alpha).
    struct Plane
    {
        const uint8* pData;
        int32 iStride;
    };
    // Where the picture lies in the decoded frame (luma samples, rows from
    // the top) and how the stream subsamples its chroma: each pixel takes
    // the chroma sample at (x >> shift x, y >> shift y) of the frame, so 1
    // and 1 for 4:2:0, 1 and 0 for 4:2:2, 0 and 0 for 4:4:4.
    struct PictureLayout
    {
        uint32 iX, iY;
        uint32 iWidth, iHeight;
        uint32 iChromaShiftX, iChromaShiftY;
    };
    // The first iColumns pixels of the first iRows output rows.
    static void ConvertYCbCrPicture(const Plane& oY, const Plane& oCb, const Plane& oCr, const PictureLayout& o,
                                    uint32 iColumns, uint32 iRows, uint8* pTexels, uint32 iRowTexels,
                                    uint32 iTexelSize, uint8 iFormat);
    // 4:2:0 from the frame's top-left corner, two pixels per chroma sample.
    static void ConvertYCbCrFrame(const Plane& oY, const Plane& oCb, const Plane& oCr, uint32 iPairs,
                                  uint32 iRows, uint32 iVideoHeight, uint8* pTexels, uint32 iRowTexels,
                                  uint32 iTexelSize, uint8 iFormat);
    // Alpha 0 where red, green and blue each lie within the tolerance (the
    // key's alpha byte) of the key, 255 elsewhere; 4-byte texels only.
    static void ApplyColorKey(uint8* pTexels, uint32 iColumns, uint32 iRows, uint32 iRowTexels, uint8 iFormat,
                              const GFXColor& cKey);
    // Offsets of red, green, blue and alpha inside a texel of the format.
    static void GetChannelOffsets(uint8 iFormat, uint32 iTexelSize, uint32 aOffsets[4]);

private:
    MOVMovie(const MOVMovie&) = delete;
    MOVMovie& operator=(const MOVMovie&) = delete;

    // Texture set-up after a successful open: texture, frame buffer,
    // registration with the movie player and the sound device.
    bool OnOpenStream();
    void ClearFrame();
    // The texture side (MOVMovieTexture.cpp): a temporary 32-bit colour
    // texture of the texture size, its format and texel size; the whole
    // frame buffer sent to it.
    bool CreateTexture();
    void UploadFrame();
    void FreeFrameBuffer();
    void ReleaseTexture();
    void Register();
    void Unregister();
    // The rewind a Stop asked for.
    void ReallyStop();
    // Opens by kind, closes by kind.
    bool StreamOpen(const char* pPath);
    void StreamClose();

    // Ogg helpers.
    uint32 Feed();
    bool IsAllFed();
    void Compact();
    bool CompactIfDue();
    void EmptyFileBuffer();
    void PagesIntoStreams();
    void QueuePage();
    // The end-of-data rules of buffering: the data was used up, or all of
    // it was fed. True when either ended the pass.
    bool HandleEndOfData();
    bool IsFileBufferEmpty();
    // The frame number of a data packet by our own count since the last
    // page granule; false for a packet that is not a frame.
    bool CountFramePacket(const ogg_packet& oPacket, int64& iFrame);
    void SetPostProcessingLevel(int32 iLevel);
    // Runs the Vorbis decoder on: with bKeep, up to the playback time t
    // plus the catch-up (and at least once), keeping the samples that are
    // still due; without, up to t, dropping them.
    void DecodeAudio(double t, bool bKeep);
    void SetFlag(uint32 iFlag) { iMovieFlags.fetch_or(iFlag, std::memory_order_acq_rel); }
    void ClearFlag(uint32 iFlag) { iMovieFlags.fetch_and(~iFlag, std::memory_order_acq_rel); }
    bool HasFlag(uint32 iFlag) const { return (GetFlags() & iFlag) != 0; }
    void ClearOggState();

    std::atomic<uint32> iMovieFlags;
    std::atomic<float> fPlaybackTime;
    std::atomic<float> fFrameRate;
    std::atomic<float> fFrameDuration;
    float fLastUploadTime;
    float fCatchUpDuration;
    int32 iCatchUpCount;
    uint16 iVideoWidth;
    uint16 iVideoHeight;
    // The picture's place in the frame and the chroma subsampling.
    PictureLayout oLayout;
    uint16 iTextureWidth;
    uint16 iTextureHeight;
    GFXTexture* pTexture;
    uint8 iTextureFormat;
    uint32 iTexelSize;
    uint8* pFrameBuffer;
    uint32 iFrameBufferSize;
    bool bFrameBuffered;
    std::atomic<bool> bFrameDecoded;
    // Start times of the buffered frame and of the converted one (published
    // with frame decoded).
    double fBufferedFrameTime;
    double fDecodedFrameTime;
    GFXColor cColorKey;
    int32 iStreamKind;
    Array<int16> aDecodedAudio;
    Thread::Mutex oDecodedAudioMutex;
    Thread::Mutex oMovieMutex;

    // Ogg, Theora and Vorbis decoder state; the bools say which parts hold
    // memory that closing must free.
    ogg_sync_state oSync;
    ogg_page oPage;
    ogg_packet oPacket;
    ogg_stream_state oTheoraStream;
    ogg_stream_state oVorbisStream;
    theora_info oTheoraInfo;
    theora_comment oTheoraComment;
    theora_state oTheoraState;
    vorbis_info oVorbisInfo;
    vorbis_comment oVorbisComment;
    vorbis_dsp_state oVorbisDsp;
    vorbis_block oVorbisBlock;
    bool bSyncReady;
    bool bTheoraDecoderReady;
    bool bVorbisSynthesisReady;
    bool bInfoReady;
    int32 iTheoraHeaders;
    int32 iVorbisHeaders;
    int32 iHeadersDone;
    // Our own frame count: the frame of the last counted packet, -1 before
    // the first.
    int64 iCountedFrame;

    String sExternalPath;
    File oFile;
    uint32 iReadOffset;
    int32 iFrameReady;
    int64 iGranulePosition;
    std::atomic<double> fVideoCursor;
    std::atomic<int32> iBytesDecoded;
    int32 iPostProcessingMaximum;
    int32 iPostProcessingLevel;
    int32 iPostProcessingStep;
    std::atomic<int32> iAudioReady;
    std::atomic<double> fAudioCursor;
    // Bytes fed since the last page came out of the sync layer.
    uint32 iFedWithoutPage;
};

} // namespace EngineCore
} // namespace Torvane
