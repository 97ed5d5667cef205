//------------------------------------------------------------------------------
// Movie clips: flat-colour Theora frames and a Vorbis tone in one Ogg file.
//------------------------------------------------------------------------------
#include "TheoraClipWriter.h"

#include "OggVorbisWriter.h"

#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QelMedia
{

namespace
{
// Turns a ClipRecipe into one in-memory Ogg file holding Theora frames and, if a sample rate is
// given, a Vorbis tone. EncodeTheoraClip sets up both encoders, writes the header pages straight
// to the output, then encodes the video to its end and the audio after it. Data pages from both
// wait in a list with their times, since interleaving them needs both streams finished; a sort by
// time then fixes the order in the file. Pixels pass through RGBToYCbCr, filling whole planes with
// one colour or, through DrawPicture, one pixel at a time.
const uint32_t aWheel[12] = {
    0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
    0xFFFFFF, 0x808080, 0xFF8000, 0x8000FF, 0x00FF80, 0x404040,
};

// Fixed serial numbers keep generated files the same from run to run.
const int kVideoSerial = 0x516D76;
// The two serials must differ, as a reader tells the streams of one Ogg file apart by them.
const int kAudioSerial = 0x516D61;

// A finished data page held back until both streams are encoded. fTime comes from the page's
// granule position and is the sort key for interleaving.
struct TimedPage
{
    double fTime;
    int iStream;
    std::vector<uint8_t> aBytes;
};

// Copies the page, because an ogg_page only points into its stream's buffers, which later calls on
// that stream may reuse.
void TakePage(const ogg_page& oPage, double fTime, int iStream, std::vector<TimedPage>& aPages)
{
    TimedPage o;
    o.fTime = fTime;
    o.iStream = iStream;
    o.aBytes.assign(oPage.header, oPage.header + oPage.header_len);
    o.aBytes.insert(o.aBytes.end(), oPage.body, oPage.body + oPage.body_len);
    aPages.push_back(std::move(o));
}

// Writes a page out at once, for header pages, whose place in the file is fixed and needs no
// sorting.
void Append(const ogg_page& oPage, std::vector<uint8_t>& aOut)
{
    aOut.insert(aOut.end(), oPage.header, oPage.header + oPage.header_len);
    aOut.insert(aOut.end(), oPage.body, oPage.body + oPage.body_len);
}

// Rounds halves up, then limits to a byte: 84.97 gives 85, 255.5 rounds to 256 and ends as 255,
// and a negative value gives 0.
uint8_t Clamp(double v)
{
    return (uint8_t)std::min(255.0, std::max(0.0, std::floor(v + 0.5)));
}

// The recipe's picture into the planes: luma per pixel, each chroma sample
// the mean of the pixels it covers inside the picture; the padding grey.
void DrawPicture(const ClipRecipe& o, uint32_t k, uint32_t iFrameWidth, uint32_t iFrameHeight, uint32_t iShiftX,
                 uint32_t iShiftY, std::vector<uint8_t>& aY, std::vector<uint8_t>& aCb, std::vector<uint8_t>& aCr)
{
    const uint32_t iChromaWidth = iFrameWidth >> iShiftX, iChromaHeight = iFrameHeight >> iShiftY;
    std::vector<double> aSumCb(aCb.size(), 0.0), aSumCr(aCr.size(), 0.0);
    std::vector<uint32_t> aCount(aCb.size(), 0);
    std::fill(aY.begin(), aY.end(), 128);
    for (uint32_t y = 0; y < o.iHeight; y++)
    {
        for (uint32_t x = 0; x < o.iWidth; x++)
        {
            uint8_t l, cb, cr;
            RGBToYCbCr(o.fPixel(k, x, y), l, cb, cr);
            const uint32_t fx = o.iPictureX + x, fy = o.iPictureY + y;
            aY[fy * iFrameWidth + fx] = l;
            // Position is taken in the frame, not the picture, so an odd offset shifts the
            // grouping. With 420 and iPictureX 1, picture column 0 is frame column 1 and falls in
            // chroma column 0 alone, while columns 1 and 2 share chroma column 1. Hence the count
            // per sample rather than a fixed divisor.
            const uint32_t c = (fy >> iShiftY) * iChromaWidth + (fx >> iShiftX);
            aSumCb[c] += cb;
            aSumCr[c] += cr;
            aCount[c]++;
        }
    }
    for (uint32_t c = 0; c < iChromaWidth * iChromaHeight; c++)
    {
        // A chroma sample with no picture pixel under it has count 0 and takes the neutral 128,
        // which also avoids dividing by zero.
        aCb[c] = aCount[c] ? Clamp(aSumCb[c] / aCount[c]) : 128;
        aCr[c] = aCount[c] ? Clamp(aSumCr[c] / aCount[c]) : 128;
    }
}

// Smallest i with 2^i >= n: 1 gives 0, 12 gives 4, 64 gives 6. The limit of 31 keeps the shift
// within the width of the type.
int Log2Up(uint32_t n)
{
    int i = 0;
    while ((1u << i) < n && i < 31) i++;
    return i;
}
} // namespace

uint32_t ClipDefaultColour(uint32_t k)
{
    return aWheel[k % 12];
}

// Colours repeat when there are fewer than frames: with three, frame 4 takes aColours[1]. The
// empty test must come first, as the modulo would divide by zero.
uint32_t ClipFrameColour(const ClipRecipe& o, uint32_t k)
{
    return o.aColours.empty() ? ClipDefaultColour(k) : o.aColours[k % o.aColours.size()];
}

// The divisors are twice (1 - 0.114) and twice (1 - 0.299), which scale both differences to
// +-127.5 around 128. Pure red gives luma 76.245, so y is 76, cb is 85, and cr comes to about
// 255.5 and is held at 255.
void RGBToYCbCr(uint32_t iRGB, uint8_t& y, uint8_t& cb, uint8_t& cr)
{
    const double r = (double)((iRGB >> 16) & 0xFF), g = (double)((iRGB >> 8) & 0xFF), b = (double)(iRGB & 0xFF);
    const double fY = 0.299 * r + 0.587 * g + 0.114 * b;
    y = Clamp(fY);
    cb = Clamp(128.0 + (b - fY) / 1.772);
    cr = Clamp(128.0 + (r - fY) / 1.402);
}

// Each false return leaves aOut empty: it is cleared on entry, and again at the end if a frame
// failed, since the headers are in it by then.
bool EncodeTheoraClip(const ClipRecipe& o, std::vector<uint8_t>& aOut)
{
    aOut.clear();
    if (o.iWidth == 0 || o.iHeight == 0 || o.iWidth > 4096 || o.iHeight > 4096 || o.iFpsNumerator == 0 ||
        o.iFpsDenominator == 0 || o.iPictureX > 255 || o.iPictureY > 255 ||
        (o.iPixelFormat != 420 && o.iPixelFormat != 422 && o.iPixelFormat != 444))
        return false;
    // Theora codes frames in 16-pixel macroblocks. A height of 48 at offset 0 stays 48; at offset
    // 4 it becomes 64.
    const uint32_t iFrameWidth = (o.iPictureX + o.iWidth + 15) & ~15u;
    const uint32_t iFrameHeight = (o.iPictureY + o.iHeight + 15) & ~15u;
    // Chroma plane sizes by the subsampling.
    const uint32_t iShiftX = o.iPixelFormat == 444 ? 0 : 1, iShiftY = o.iPixelFormat == 420 ? 1 : 0;
    const uint32_t iChromaWidth = iFrameWidth >> iShiftX, iChromaHeight = iFrameHeight >> iShiftY;

    th_info oInfo;
    th_info_init(&oInfo);
    oInfo.frame_width = iFrameWidth;
    oInfo.frame_height = iFrameHeight;
    oInfo.pic_width = o.iWidth;
    oInfo.pic_height = o.iHeight;
    oInfo.pic_x = o.iPictureX;
    oInfo.pic_y = o.iPictureY;
    oInfo.fps_numerator = o.iFpsNumerator;
    oInfo.fps_denominator = o.iFpsDenominator;
    oInfo.aspect_numerator = 1;
    oInfo.aspect_denominator = 1;
    oInfo.colorspace = TH_CS_UNSPECIFIED;
    oInfo.pixel_fmt = o.iPixelFormat == 444 ? TH_PF_444 : (o.iPixelFormat == 422 ? TH_PF_422 : TH_PF_420);
    oInfo.target_bitrate = 0;
    // Flat colours: the best quality keeps them within a step or two.
    oInfo.quality = 63;
    // A Theora granule position keeps the frames since the last key frame in its low bits, and
    // this is how many bits they get. An interval of 64 gives 6 + 1 = 7; an interval of 0 counts
    // as 1.
    oInfo.keyframe_granule_shift = Log2Up(std::max<uint32_t>(o.iKeyFrameInterval, 1)) + 1;
    th_enc_ctx* pEncoder = th_encode_alloc(&oInfo);
    th_info_clear(&oInfo);
    if (!pEncoder) return false;
    ogg_uint32_t iKeyInterval = std::max<uint32_t>(o.iKeyFrameInterval, 1);
    th_encode_ctl(pEncoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &iKeyInterval, sizeof(iKeyInterval));

    const bool bAudio = o.iAudioRate != 0;
    vorbis_info oVorbis;
    vorbis_comment oVorbisComment;
    vorbis_dsp_state oDsp;
    vorbis_block oBlock;
    // Initialised even without audio, so that the cleanup at the end can clear both
    // unconditionally; oDsp and oBlock are set up and cleared only with audio.
    vorbis_info_init(&oVorbis);
    vorbis_comment_init(&oVorbisComment);
    if (bAudio && vorbis_encode_init_vbr(&oVorbis, 1, (long)o.iAudioRate, 0.1f) != 0)
    {
        vorbis_comment_clear(&oVorbisComment);
        vorbis_info_clear(&oVorbis);
        th_encode_free(pEncoder);
        return false;
    }
    if (bAudio)
    {
        vorbis_analysis_init(&oDsp, &oVorbis);
        vorbis_block_init(&oDsp, &oBlock);
    }

    ogg_stream_state oVideoStream, oAudioStream;
    ogg_stream_init(&oVideoStream, kVideoSerial);
    ogg_stream_init(&oAudioStream, kAudioSerial);
    ogg_page oPage;
    ogg_packet oPacket;

    // Headers: each stream's first packet alone on its beginning page, video
    // first, then the other header packets, before any data page.
    th_comment oComment;
    th_comment_init(&oComment);
    bool bFirst = true;
    // All header packets must be drawn from the encoder before the first frame goes in. Flushing
    // forces out a page that isn't full, which keeps the first packet alone on its page.
    while (th_encode_flushheader(pEncoder, &oComment, &oPacket) > 0)
    {
        ogg_stream_packetin(&oVideoStream, &oPacket);
        if (bFirst)
        {
            while (ogg_stream_flush(&oVideoStream, &oPage)) Append(oPage, aOut);
            bFirst = false;
        }
    }
    th_comment_clear(&oComment);
    if (bAudio)
    {
        ogg_packet aHeaders[3];
        vorbis_analysis_headerout(&oDsp, &oVorbisComment, &aHeaders[0], &aHeaders[1], &aHeaders[2]);
        ogg_stream_packetin(&oAudioStream, &aHeaders[0]);
        while (ogg_stream_flush(&oAudioStream, &oPage)) Append(oPage, aOut);
        ogg_stream_packetin(&oAudioStream, &aHeaders[1]);
        ogg_stream_packetin(&oAudioStream, &aHeaders[2]);
    }
    while (ogg_stream_flush(&oVideoStream, &oPage)) Append(oPage, aOut);
    while (bAudio && ogg_stream_flush(&oAudioStream, &oPage)) Append(oPage, aOut);

    std::vector<TimedPage> aPages;
    const double fFrameSeconds = (double)o.iFpsDenominator / (double)o.iFpsNumerator;

    // Video: one flat frame per colour, or the picture the recipe draws.
    std::vector<uint8_t> aY(iFrameWidth * iFrameHeight), aCb(iChromaWidth * iChromaHeight),
        aCr(iChromaWidth * iChromaHeight);
    bool bOk = true;
    for (uint32_t k = 0; k < o.iFrameCount && bOk; k++)
    {
        uint8_t y, cb, cr;
        RGBToYCbCr(ClipFrameColour(o, k), y, cb, cr);
        // The planes cover the whole encoded frame, so with a flat colour the padding has that
        // colour too. DrawPicture, when used, overwrites every sample of this fill.
        std::fill(aY.begin(), aY.end(), y);
        std::fill(aCb.begin(), aCb.end(), cb);
        std::fill(aCr.begin(), aCr.end(), cr);
        if (o.fPixel) DrawPicture(o, k, iFrameWidth, iFrameHeight, iShiftX, iShiftY, aY, aCb, aCr);
        th_ycbcr_buffer aPlanes;
        aPlanes[0] = {(int)iFrameWidth, (int)iFrameHeight, (int)iFrameWidth, aY.data()};
        aPlanes[1] = {(int)iChromaWidth, (int)iChromaHeight, (int)iChromaWidth, aCb.data()};
        aPlanes[2] = {(int)iChromaWidth, (int)iChromaHeight, (int)iChromaWidth, aCr.data()};
        if (th_encode_ycbcr_in(pEncoder, aPlanes) != 0)
        {
            bOk = false;
            break;
        }
        // Tells the encoder that no frame follows, so that it marks the final packet as the end of
        // the stream.
        const bool bLast = k + 1 == o.iFrameCount;
        while (th_encode_packetout(pEncoder, bLast ? 1 : 0, &oPacket) > 0)
        {
            ogg_stream_packetin(&oVideoStream, &oPacket);
            // Several frames share a page, as a real encoder packs them.
            while (ogg_stream_pageout(&oVideoStream, &oPage))
                TakePage(oPage, th_granule_time(pEncoder, ogg_page_granulepos(&oPage)), 0, aPages);
        }
    }
    // Pageout releases only pages that are full enough; this collects the packets still waiting
    // after the last frame.
    while (bOk && ogg_stream_flush(&oVideoStream, &oPage))
        TakePage(oPage, th_granule_time(pEncoder, ogg_page_granulepos(&oPage)), 0, aPages);

    // Audio: a tone as long as the clip.
    if (bAudio && bOk)
    {
        // The length follows from the frames: 12 frames at 12/1 per second ask for one second of
        // tone.
        const Samples aTone =
            SineTone(o.fToneHz, (float)(fFrameSeconds * o.iFrameCount), o.fToneAmplitude, o.iAudioRate);
        const size_t kBlock = 1024;
        size_t iDone = 0;
        bool bEnd = false;
        while (!bEnd)
        {
            // A tone of 22050 samples goes in as 21 blocks of 1024 and one of 546; the next pass
            // finds n == 0 and reports zero samples, which is how libvorbis learns that the input
            // has ended.
            const size_t n = std::min(kBlock, aTone.size() - iDone);
            if (n == 0)
                vorbis_analysis_wrote(&oDsp, 0);
            else
            {
                float** pBuffer = vorbis_analysis_buffer(&oDsp, (int)n);
                memcpy(pBuffer[0], aTone.data() + iDone, n * sizeof(float));
                vorbis_analysis_wrote(&oDsp, (int)n);
                iDone += n;
            }
            while (vorbis_analysis_blockout(&oDsp, &oBlock) == 1)
            {
                // No packet is taken here: the block goes through the bitrate manager, and the
                // finished packets come from the flush below.
                vorbis_analysis(&oBlock, nullptr);
                vorbis_bitrate_addblock(&oBlock);
                while (vorbis_bitrate_flushpacket(&oDsp, &oPacket))
                {
                    ogg_stream_packetin(&oAudioStream, &oPacket);
                    while (ogg_stream_pageout(&oAudioStream, &oPage))
                        TakePage(oPage, vorbis_granule_time(&oDsp, ogg_page_granulepos(&oPage)), 1, aPages);
                    if (oPacket.e_o_s) bEnd = true;
                }
            }
            // Ends the loop once the blocks left after the end signal are drained, even if no
            // packet carried the end mark.
            if (n == 0) bEnd = true;
        }
        while (ogg_stream_flush(&oAudioStream, &oPage))
            TakePage(oPage, vorbis_granule_time(&oDsp, ogg_page_granulepos(&oPage)), 1, aPages);
    }

    // Pages in time order; each stream's own pages keep their order.
    std::stable_sort(aPages.begin(), aPages.end(),
                     [](const TimedPage& a, const TimedPage& b) { return a.fTime < b.fTime; });
    // The header pages are already in aOut, so data pages land after them.
    for (const TimedPage& p : aPages) aOut.insert(aOut.end(), p.aBytes.begin(), p.aBytes.end());

    ogg_stream_clear(&oVideoStream);
    ogg_stream_clear(&oAudioStream);
    if (bAudio)
    {
        // Block before DSP state, and both before the vorbis_info, which the DSP state refers to.
        vorbis_block_clear(&oBlock);
        vorbis_dsp_clear(&oDsp);
    }
    vorbis_comment_clear(&oVorbisComment);
    vorbis_info_clear(&oVorbis);
    th_encode_free(pEncoder);
    if (!bOk) aOut.clear();
    return bOk;
}

} // namespace QelMedia
