// Ogg Vorbis sounds beyond a plain mono or stereo stream: every channel
// count, reads of any length, chained streams, damaged headers under valid
// page checksums and lengths their data cannot hold.
#include "SoundTestSupport.h"

#include "EngineCore/External/ogg/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Torvane::EngineCore;
using QelTest::DirectDecode;
using QelTest::OggChannels;
using QelTest::OggTone;
using QelTest::PCMSampleStandIn;

namespace
{

class SNDSoundFormatsTest : public QelTest::SoundKernelTest
{
protected:
    SNDMusic* GetMusic(const char* pName)
    {
        return static_cast<SNDMusic*>(Factory()->GetResource(Resource::kTypeMusic, String(pName)));
    }
    // The sound once its decode has finished and the factory let it go.
    SNDSound* GetDecodedSound(const char* pName)
    {
        SNDSound* p = GetSound(pName);
        for (int i = 0; p && i < 20000 && !p->FinishLoading(); i++) usleep(1000);
        Factory()->FlushPendingResources();
        return p;
    }
};

// Whether more reads of a file whose decoder could not start kill the
// reader, tried in a child process.
bool FurtherReadsCrash(const std::string& s)
{
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        // Plainly killed, without a sanitizer's report.
        signal(SIGFPE, SIG_DFL);
        signal(SIGSEGV, SIG_DFL);
        DirectDecode(s, nullptr, 8, true);
        _exit(0);
    }
    int iStatus = 0;
    return iChild > 0 && waitpid(iChild, &iStatus, 0) == iChild && !(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
}

// A short effect whose setup header has one byte changed, its page checksum
// made right again: vorbisfile opens it, the decoder of its only link cannot
// start (its first read answers OV_EBADLINK), and reading on kills the
// reader (libvorbis divides by zero in its residue decoder). The byte is
// looked for in the second half of the setup header, where most such
// changes do that.
std::string DamagedSetupHeader()
{
    std::vector<uint8_t> aEffect;
    if (!QelMedia::EncodeOggVorbis(QelMedia::SineTone(440.0f, 0.4f, 0.5f, 22050), 22050, 0.1f, aEffect))
        return std::string();
    const std::string sGood(aEffect.begin(), aEffect.end());
    const std::vector<QelTest::OggPage> aPages = QelTest::OggPages(sGood);
    if (aPages.size() < 3) return std::string();
    // The comment and setup headers share the second page.
    const QelTest::OggPage& o = aPages[1];
    const size_t iSetup = sGood.find("\x05vorbis", o.iOffset + o.iHeader);
    const size_t iEnd = o.iOffset + o.iHeader + o.iBody;
    if (iSetup == std::string::npos || iSetup >= iEnd) return std::string();
    int iTried = 0;
    for (size_t i = iSetup + (iEnd - iSetup) / 2; i < iEnd && iTried < 64; i++)
    {
        std::string s = sGood;
        s[i] ^= 0x01;
        QelTest::FixChecksum(s, o);
        long iFirst = 0;
        // One read only: the second one is what crashes.
        DirectDecode(s, &iFirst, 1);
        if (iFirst != OV_EBADLINK) continue;
        iTried++;
        if (FurtherReadsCrash(s)) return s;
    }
    return std::string();
}

} // namespace

//------------------------------------------------------------------------------
// Reads in whole frames
//------------------------------------------------------------------------------
TEST(OGGMemoryFileFrames, ReadsOfAnyLengthGiveWholeFramesAndLoseNothing)
{
    for (uint32_t iChannels : {1u, 2u, 6u})
    {
        const std::string s = OggChannels(iChannels, 3000, 8000);
        const std::string sDirect = DirectDecode(s);
        ASSERT_EQ(3000u * 2 * iChannels, sDirect.size());
        const uint32_t iFrame = 2 * iChannels;
        for (uint32_t iLength : {4093u, 13u, 32768u})
        {
            OGGMemoryFile o;
            ASSERT_TRUE(o.Open(s.data(), (uint32)s.size()));
            std::string sRead;
            std::vector<char> aBlock(iLength);
            for (int k = 0; k < 100000; k++)
            {
                const int32 n = o.Read(aBlock.data(), iLength);
                ASSERT_GE(n, 0) << iChannels << " channels, reads of " << iLength;
                const uint32_t iWhole = iLength - iLength % iFrame;
                EXPECT_EQ(std::min<size_t>(iWhole, sDirect.size() - sRead.size()), (size_t)n)
                    << iChannels << " channels, reads of " << iLength;
                if (n <= 0) break;
                sRead.append(aBlock.data(), (size_t)n);
            }
            EXPECT_TRUE(sRead == sDirect) << iChannels << " channels, reads of " << iLength;
        }
        // Less than a frame: nothing read, nothing lost.
        OGGMemoryFile o;
        ASSERT_TRUE(o.Open(s.data(), (uint32)s.size()));
        char aBlock[4096];
        EXPECT_EQ(0, o.Read(aBlock, iFrame - 1));
        ASSERT_EQ(4096 - 4096 % (int32)iFrame, o.Read(aBlock, 4096));
        EXPECT_EQ(0, memcmp(aBlock, sDirect.data(), 4096 - 4096 % iFrame)) << iChannels << " channels";
    }
}

//------------------------------------------------------------------------------
// Through the sound resource and its decoding thread
//------------------------------------------------------------------------------
TEST_F(SNDSoundFormatsTest, SoundsOfOneToEightChannelsDecodeToTheBytesOfADirectRead)
{
    ASSERT_TRUE(Device()->Init());
    PCMSampleStandIn oDriver;
    for (uint32_t iChannels = 1; iChannels <= 8; iChannels++)
    {
        // Frames that one 32,768-byte read block holds, then either side of it.
        const uint32_t iBlockFrames = 32768 / (2 * iChannels);
        for (uint32_t iFrames : {iBlockFrames - 1, iBlockFrames + 1, 2 * iBlockFrames + 7})
        {
            const std::string sName = "ch" + std::to_string(iChannels) + "_" + std::to_string(iFrames);
            const std::string s = OggChannels(iChannels, iFrames, 8000);
            const std::string sDirect = DirectDecode(s);
            ASSERT_EQ((size_t)iFrames * 2 * iChannels, sDirect.size()) << sName;
            WriteSound(sName, s);
            SNDSound* p = GetDecodedSound(sName.c_str());
            ASSERT_NE(nullptr, p) << sName << oLog.Problems();
            const PCMSampleStandIn::Sample* pSample = oDriver.Find(p->GetSampleHandle());
            ASSERT_NE(nullptr, pSample) << sName;
            EXPECT_EQ(iChannels, pSample->iChannels) << sName;
            EXPECT_EQ(8000u, pSample->iFrequency) << sName;
            EXPECT_EQ(sDirect.size(), pSample->sPCM.size()) << sName;
            EXPECT_TRUE(sDirect == pSample->sPCM) << sName;
            p->Release();
        }
    }
    EXPECT_EQ(0u, oDriver.Count());
    EXPECT_EQ("", oLog.Problems());
}

TEST_F(SNDSoundFormatsTest, SDLMixerRefusesTheChannelCountsItCannotConvert)
{
    ASSERT_TRUE(Device()->Init());
    const struct
    {
        uint32_t iChannels;
        bool bPlays;
    } aCases[] = {{1, true}, {2, true}, {3, false}, {4, true}, {5, false}, {6, true}, {7, false}, {8, true}};
    for (const auto& c : aCases)
    {
        const std::string sName = "ch" + std::to_string(c.iChannels);
        const std::string s = OggChannels(c.iChannels, 2000, 8000);
        WriteSound(sName, s);
        WriteMusic(sName, s);
        SNDSound* pSound = GetSound(sName.c_str());
        SNDMusic* pMusic = GetMusic(sName.c_str());
        EXPECT_EQ(c.bPlays, pSound != nullptr) << sName;
        EXPECT_EQ(c.bPlays, pMusic != nullptr) << sName;
        const std::string sWhy = "refused: the sound device cannot play " + std::to_string(c.iChannels) + " channels";
        EXPECT_EQ(c.bPlays ? 0 : 1, oLog.Count('E', ("Sound '" + sName + "' " + sWhy).c_str())) << sName;
        EXPECT_EQ(c.bPlays ? 0 : 1, oLog.Count('E', ("Music '" + sName + "' " + sWhy).c_str())) << sName;
        if (pSound) pSound->Release();
        if (pMusic) pMusic->Release();
    }
}

//------------------------------------------------------------------------------
// Chains
//------------------------------------------------------------------------------
TEST_F(SNDSoundFormatsTest, AChainOfTwoFormatsIsRefusedAndAChainOfOneDecodes)
{
    ASSERT_TRUE(Device()->Init());
    const std::string sMono = OggChannels(1, 4000, 8000, 0x1001);
    const std::string sStereo = OggChannels(2, 3000, 8000, 0x1002);
    const std::string sMixed = sMono + sStereo;
    uint32 iChannels = 0, iFrequency = 0;
    float fSeconds = 0.0f;
    int32 iBytes = 0;
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(sMixed.data(), (uint32)sMixed.size(), iChannels, iFrequency, fSeconds,
                                              iBytes));
    EXPECT_EQ(4000 * 2 + 3000 * 4, iBytes) << "each link at its own channel count";
    std::vector<uint8> aOut(iBytes + 128);
    uint32 iSize = 0;
    bool bOverflow = false;
    EXPECT_FALSE(SNDDevice::DecompressOGG(sMixed.data(), (uint32)sMixed.size(), (uint32)aOut.size(), aOut.data(),
                                          iSize, bOverflow));

    WriteSound("mixed", sMixed);
    WriteMusic("mixed", sMixed);
    EXPECT_EQ(nullptr, GetSound("mixed"));
    EXPECT_EQ(nullptr, GetMusic("mixed"));
    EXPECT_EQ(1, oLog.Count('E', "Sound 'mixed' refused: its chained streams differ in channels or rate"));
    EXPECT_EQ(1, oLog.Count('E', "Music 'mixed' refused: its chained streams differ in channels or rate"));

    // Two mono links: one format, decoded whole through the thread, each link
    // as it decodes alone. (A plain ov_read loop right after opening a chain
    // starts at its second link.)
    PCMSampleStandIn oDriver;
    const std::string sSecond = OggChannels(1, 2500, 8000, 0x1003);
    const std::string sTwoMono = sMono + sSecond;
    WriteSound("twomono", sTwoMono);
    SNDSound* p = GetDecodedSound("twomono");
    ASSERT_NE(nullptr, p) << oLog.Problems();
    const PCMSampleStandIn::Sample* pSample = oDriver.Find(p->GetSampleHandle());
    ASSERT_NE(nullptr, pSample);
    EXPECT_EQ((4000u + 2500u) * 2, pSample->sPCM.size());
    EXPECT_TRUE(DirectDecode(sMono) + DirectDecode(sSecond) == pSample->sPCM);
    p->Release();
}

//------------------------------------------------------------------------------
// Damage under valid checksums
//------------------------------------------------------------------------------
TEST_F(SNDSoundFormatsTest, ADecoderThatCannotStartStaysFailedAndItsSoundAndMusicAreRefused)
{
    const std::string sBad = DamagedSetupHeader();
    ASSERT_FALSE(sBad.empty()) << "no setup byte gives a decoder that cannot start and crashes on";

    OGGMemoryFile o;
    ASSERT_TRUE(o.Open(sBad.data(), (uint32)sBad.size()));
    char aBlock[4096];
    EXPECT_EQ(-1, o.Read(aBlock, sizeof(aBlock)));
    EXPECT_TRUE(o.HasFailed());
    EXPECT_EQ(-1, o.Read(aBlock, sizeof(aBlock)));
    EXPECT_FALSE(o.Rewind());
    EXPECT_EQ(-1, o.Read(aBlock, sizeof(aBlock)));
    EXPECT_FALSE(o.SetReadCursorInBytes(0));
    EXPECT_EQ(-1, o.Read(aBlock, sizeof(aBlock)));
    o.Close();
    // Opened again, it fails again at once, and only then.
    ASSERT_TRUE(o.Open(sBad.data(), (uint32)sBad.size()));
    EXPECT_FALSE(o.HasFailed());
    EXPECT_EQ(-1, o.Read(aBlock, sizeof(aBlock)));
    o.Close();

    ASSERT_TRUE(Device()->Init());
    WriteSound("bad", sBad);
    WriteMusic("bad", sBad);
    EXPECT_EQ(nullptr, GetSound("bad"));
    EXPECT_EQ(nullptr, GetMusic("bad"));
    {
        PCMSampleStandIn oDriver;
        WriteSound("badpcm", sBad);
        EXPECT_EQ(nullptr, GetSound("badpcm"));
        EXPECT_EQ(0u, oDriver.Count());
    }
    EXPECT_EQ(1, oLog.Count('E', "Sound 'bad' refused: its data do not decode"));
    EXPECT_EQ(1, oLog.Count('E', "Music 'bad' refused: its data do not decode"));
    EXPECT_EQ(1, oLog.Count('E', "Sound 'badpcm' refused: its data do not decode"));
}

TEST_F(SNDSoundFormatsTest, ASoundClaimingMorePCMThanItsDataHoldIsRefusedBeforeAnyAllocation)
{
    // The last page's granule position says 376 million frames (752 MB of
    // mono PCM) for a few kilobytes of data. (The tone is long enough for its
    // last page not to be its first audio page, from which vorbisfile would
    // take the offset of the first sample instead.)
    std::string s = OggTone(440.0f, 3.0f);
    const std::vector<QelTest::OggPage> aPages = QelTest::OggPages(s);
    ASSERT_GE(aPages.size(), 3u);
    const QelTest::OggPage& oLast = aPages.back();
    const uint64_t iClaim = 376000000;
    for (int i = 0; i < 8; i++) s[oLast.iOffset + 6 + i] = (char)(iClaim >> (8 * i));
    QelTest::FixChecksum(s, oLast);
    uint32 iChannels = 0, iFrequency = 0;
    float fSeconds = 0.0f;
    int32 iBytes = 0;
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(s.data(), (uint32)s.size(), iChannels, iFrequency, fSeconds, iBytes));
    ASSERT_EQ(752000000, iBytes);

    ASSERT_TRUE(Device()->Init());
    const std::string sWhy = "refused: it claims 376000000 sample frames, more than its " + std::to_string(s.size()) +
                             " bytes can hold";
    WriteSound("huge", s);
    EXPECT_EQ(nullptr, GetSound("huge"));
    EXPECT_EQ(1, oLog.Count('E', ("Sound 'huge' " + sWhy).c_str())) << oLog.Problems();

    PCMSampleStandIn oDriver;
    WriteSound("hugepcm", s);
    const int32 iPeakBefore = Memory::GetMaxAllocSize();
    EXPECT_EQ(nullptr, GetSound("hugepcm"));
    EXPECT_LT(Memory::GetMaxAllocSize(), iPeakBefore + (64 << 20)) << "no output sized from the claim";
    EXPECT_EQ(1, oLog.Count('E', ("Sound 'hugepcm' " + sWhy).c_str())) << oLog.Problems();

    // Found by fuzzing: a claim of more than 2^62 frames, whose length in
    // bytes has no 64-bit value, is no length at all.
    const uint64_t iAbsurd = 0x5000000000000000ull;
    for (int i = 0; i < 8; i++) s[oLast.iOffset + 6 + i] = (char)(iAbsurd >> (8 * i));
    QelTest::FixChecksum(s, oLast);
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(s.data(), (uint32)s.size(), iChannels, iFrequency, fSeconds, iBytes));
    EXPECT_EQ(-1, iBytes);
    OGGMemoryFile o;
    ASSERT_TRUE(o.Open(s.data(), (uint32)s.size()));
    EXPECT_EQ((int64)iAbsurd, o.GetLengthInFrames());
    o.Close();
    WriteSound("absurd", s);
    EXPECT_EQ(nullptr, GetSound("absurd"));
}

// A file whose last granule position lies short of what decodes, as one
// released music file's does (by 23,136 bytes): its last page claims 6,784
// stereo frames fewer than its packets hold, of which the decoder trims those
// of the last packet. The sound's thread decodes all
// of it, byte for byte as vorbisfile gives it, without overflowing an output
// sized from the header; and the memory file seeks and reads as vorbisfile
// over a stdio file does, past the claimed end included (refused by both).
TEST_F(SNDSoundFormatsTest, AFileWhoseLastGranuleIsShortOfItsPCMDecodesWholeAndSeeksAsVorbisfile)
{
    std::string s = OggChannels(2, 4 * 44100, 44100);
    const std::vector<QelTest::OggPage> aPages = QelTest::OggPages(s);
    ASSERT_GE(aPages.size(), 3u);
    const QelTest::OggPage& oLast = aPages.back();
    uint64_t iGranule = 0;
    for (int i = 0; i < 8; i++) iGranule |= (uint64_t)(uint8_t)s[oLast.iOffset + 6 + i] << (8 * i);
    iGranule -= 6784;
    for (int i = 0; i < 8; i++) s[oLast.iOffset + 6 + i] = (char)(iGranule >> (8 * i));
    QelTest::FixChecksum(s, oLast);
    const std::string sDirect = DirectDecode(s);
    uint32 iChannels = 0, iFrequency = 0;
    float fSeconds = 0.0f;
    int32 iBytes = 0;
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(s.data(), (uint32)s.size(), iChannels, iFrequency, fSeconds, iBytes));
    ASSERT_EQ(4 * (int64)iGranule, iBytes);
    ASSERT_GE(sDirect.size(), (size_t)iBytes + 23136) << "the packets hold more than the header says";

    ASSERT_TRUE(Device()->Init());
    PCMSampleStandIn oDriver;
    WriteSound("short", s);
    SNDSound* p = GetDecodedSound("short");
    ASSERT_NE(nullptr, p) << oLog.Problems();
    const PCMSampleStandIn::Sample* pSample = oDriver.Find(p->GetSampleHandle());
    ASSERT_NE(nullptr, pSample);
    EXPECT_EQ(sDirect.size(), pSample->sPCM.size());
    EXPECT_TRUE(sDirect == pSample->sPCM);
    p->Release();
    EXPECT_EQ("", oLog.Problems());

    // Seeks and reads, in turn on one decoder of each kind.
    FILE* pFile = tmpfile();
    ASSERT_NE(nullptr, pFile);
    ASSERT_EQ(s.size(), fwrite(s.data(), 1, s.size(), pFile));
    rewind(pFile);
    OggVorbis_File oReference;
    ASSERT_EQ(0, ov_open(pFile, &oReference, nullptr, 0));
    OGGMemoryFile o;
    ASSERT_TRUE(o.Open(s.data(), (uint32)s.size()));
    const int64 iTotal = (int64)iGranule;
    for (const int64 iFrame : {iTotal / 3, iTotal - 5000, (int64)0, iTotal - 1, iTotal, iTotal + 2000, iTotal - 300,
                               iTotal + 6783, (int64)12345})
    {
        SCOPED_TRACE(iFrame);
        ov_pcm_seek(&oReference, iFrame);
        EXPECT_TRUE(o.SetReadCursorInBytes((uint32)iFrame * 4));
        EXPECT_EQ(ov_pcm_tell(&oReference) * 4, (int64)o.GetReadCursorInBytes());
        std::string sExpected, sRead;
        char aBlock[4096];
        int iSection = 0;
        for (long n = 1; sExpected.size() < 30000 && n > 0;)
            if ((n = ov_read(&oReference, aBlock, sizeof(aBlock), 0, 2, 1, &iSection)) > 0) sExpected.append(aBlock, n);
        for (int32 n = 1; sRead.size() < 30000 && n > 0;)
            if ((n = o.Read(aBlock, sizeof(aBlock))) > 0) sRead.append(aBlock, n);
        // Each reads in pieces of its own size: the first 30,000 bytes count.
        sExpected.resize(std::min<size_t>(sExpected.size(), 30000));
        sRead.resize(std::min<size_t>(sRead.size(), 30000));
        EXPECT_TRUE(sExpected == sRead) << sExpected.size() << " bytes against " << sRead.size();
    }
    o.Close();
    ov_clear(&oReference);
}

// Found by fuzzing: a file whose first read from where it opens meets a
// hole, while a seek back to its start would decode. The check reads it as
// every decoder does (from where it opens) and refuses it, rather than pass
// a sound whose decode then fails on its thread and leaves it empty.
TEST_F(SNDSoundFormatsTest, TheCheckReadsAFileAsItsDecodersDo)
{
    std::ifstream oIn(std::string(QEL_TEST_DATA_DIR) + "/sound/hole-at-first-read.ogg", std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(s.empty());
    long iLast = 0;
    EXPECT_EQ("", DirectDecode(s, &iLast));
    EXPECT_EQ(OV_HOLE, iLast);
    SNDDevice::OGGHeader oHeader;
    String sReason;
    EXPECT_EQ(SNDDevice::kOGGRefused,
              SNDDevice::CheckOGG(s.data(), (uint32)s.size(), SNDDevice::kOGGCheckAll, oHeader, sReason));
    EXPECT_EQ("its data do not decode", std::string(sReason.GetBuffer()));
    EXPECT_EQ(SNDDevice::kOGGRefused,
              SNDDevice::CheckOGG(s.data(), (uint32)s.size(), SNDDevice::kOGGCheckStart, oHeader, sReason));

    ASSERT_TRUE(Device()->Init());
    PCMSampleStandIn oDriver;
    WriteSound("hole", s);
    EXPECT_EQ(nullptr, GetSound("hole"));
    EXPECT_EQ(0u, oDriver.Count());
    EXPECT_EQ(1, oLog.Count('E', "Sound 'hole' refused: its data do not decode"));
}
