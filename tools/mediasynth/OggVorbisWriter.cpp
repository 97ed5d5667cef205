//------------------------------------------------------------------------------
// Sound synthesis and Ogg Vorbis encoding through libvorbisenc.
//------------------------------------------------------------------------------
#include "OggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace QelMedia
{

Samples SineTone(float fHz, float fSeconds, float fAmplitude, uint32_t iRate)
{
    const size_t n = (size_t)(fSeconds * (float)iRate);
    Samples a(n);
    for (size_t i = 0; i < n; i++)
        a[i] = fAmplitude * (float)sin(2.0 * M_PI * (double)fHz * (double)i / (double)iRate);
    return a;
}

namespace
{
void AppendPage(const ogg_page& oPage, std::vector<uint8_t>& aOut)
{
    aOut.insert(aOut.end(), oPage.header, oPage.header + oPage.header_len);
    aOut.insert(aOut.end(), oPage.body, oPage.body + oPage.body_len);
}
} // namespace

bool EncodeOggVorbis(const Samples& aSamples, uint32_t iRate, float fQuality, std::vector<uint8_t>& aOut)
{
    aOut.clear();
    vorbis_info oInfo;
    vorbis_info_init(&oInfo);
    if (vorbis_encode_init_vbr(&oInfo, 1, (long)iRate, fQuality) != 0)
    {
        vorbis_info_clear(&oInfo);
        return false;
    }
    vorbis_comment oComment;
    vorbis_comment_init(&oComment);
    vorbis_dsp_state oDsp;
    vorbis_block oBlock;
    vorbis_analysis_init(&oDsp, &oInfo);
    vorbis_block_init(&oDsp, &oBlock);
    ogg_stream_state oStream;
    // A fixed serial keeps generated files the same from run to run.
    ogg_stream_init(&oStream, 0x51656C);

    ogg_packet aHeaders[3];
    vorbis_analysis_headerout(&oDsp, &oComment, &aHeaders[0], &aHeaders[1], &aHeaders[2]);
    for (ogg_packet& o : aHeaders) ogg_stream_packetin(&oStream, &o);
    ogg_page oPage;
    while (ogg_stream_flush(&oStream, &oPage)) AppendPage(oPage, aOut);

    const size_t kBlock = 1024;
    size_t iDone = 0;
    bool bEnd = false;
    while (!bEnd)
    {
        const size_t n = aSamples.size() - iDone < kBlock ? aSamples.size() - iDone : kBlock;
        if (n == 0)
        {
            vorbis_analysis_wrote(&oDsp, 0);
        }
        else
        {
            float** pBuffer = vorbis_analysis_buffer(&oDsp, (int)n);
            memcpy(pBuffer[0], aSamples.data() + iDone, n * sizeof(float));
            vorbis_analysis_wrote(&oDsp, (int)n);
            iDone += n;
        }
        while (vorbis_analysis_blockout(&oDsp, &oBlock) == 1)
        {
            vorbis_analysis(&oBlock, nullptr);
            vorbis_bitrate_addblock(&oBlock);
            ogg_packet oPacket;
            while (vorbis_bitrate_flushpacket(&oDsp, &oPacket))
            {
                ogg_stream_packetin(&oStream, &oPacket);
                while (ogg_stream_pageout(&oStream, &oPage)) AppendPage(oPage, aOut);
                if (ogg_page_eos(&oPage)) bEnd = true;
            }
        }
        if (n == 0) bEnd = true;
    }
    while (ogg_stream_flush(&oStream, &oPage)) AppendPage(oPage, aOut);

    ogg_stream_clear(&oStream);
    vorbis_block_clear(&oBlock);
    vorbis_dsp_clear(&oDsp);
    vorbis_comment_clear(&oComment);
    vorbis_info_clear(&oInfo);
    return !aOut.empty();
}

std::vector<uint8_t> EncodeWave(const Samples& aSamples, uint32_t iRate)
{
    std::vector<uint8_t> a;
    auto Put32 = [&a](uint32_t v) {
        for (int i = 0; i < 4; i++) a.push_back((uint8_t)(v >> (8 * i)));
    };
    auto Put16 = [&a](uint16_t v) {
        a.push_back((uint8_t)v);
        a.push_back((uint8_t)(v >> 8));
    };
    const uint32_t iData = (uint32_t)aSamples.size() * 2;
    a.insert(a.end(), {'R', 'I', 'F', 'F'});
    Put32(36 + iData);
    a.insert(a.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(16);
    Put16(1);
    Put16(1);
    Put32(iRate);
    Put32(iRate * 2);
    Put16(2);
    Put16(16);
    a.insert(a.end(), {'d', 'a', 't', 'a'});
    Put32(iData);
    for (float f : aSamples)
    {
        const float c = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
        Put16((uint16_t)(int16_t)lrintf(c * 32767.0f));
    }
    return a;
}

} // namespace QelMedia
