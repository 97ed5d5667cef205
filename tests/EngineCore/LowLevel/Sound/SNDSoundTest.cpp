// Sound and music resources, the Ogg Vorbis helpers over memory, the
// decoding thread and the Ogg libraries' allocator hooks.
#include "SoundTestSupport.h"

#include "EngineCore/External/ogg/OGGMemoryFile.h"
#include "EngineCore/External/ogg/OGGMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <cmath>
#include <cstring>

using namespace Torvane::EngineCore;
using QelTest::OggTone;
using QelTest::SoundKernelTest;

namespace
{

// Checks sounds at three depths: resources fetched through the factory, the Ogg helpers called
// straight on bytes in memory, and the allocator hooks beneath the Ogg libraries. The fixture's
// tests share one path: start the device, write a file under a name, fetch that name as a
// resource, look at its handle, length or log lines, then release it. The plain tests need no
// device and mostly feed a generated mono tone to the helpers, so expected sizes follow from its
// duration at 44100 frames a second and 2 bytes a frame.
class SNDSoundTest : public SoundKernelTest
{
};

// The tone's bytes with one byte of an audio page changed: its checksum then
// fails and the decoder meets a hole in the stream.
std::string DamagedInTheMiddle(const std::string& sOgg)
{
    std::string s = sOgg;
    // XOR with a nonzero value changes the byte whatever it was, and the length stays the same.
    // The page checksum is deliberately left as it was, so the Ogg layer drops the page.
    s[s.size() / 2] ^= 0x5A;
    return s;
}

} // namespace

//------------------------------------------------------------------------------
// Resources
//------------------------------------------------------------------------------
TEST_F(SNDSoundTest, ABigSoundWarnsLoadsAndTakesItsLengthFromItsHeader)
{
    ASSERT_TRUE(Device()->Init());
    // Padded after its last page to 150000 bytes, which readers skip.
    std::string sBig = OggTone(440.0f, 3.0f);
    // Were the tone already longer than this, the resize below would cut real pages instead of
    // padding.
    ASSERT_LT(sBig.size(), 150000u);
    sBig.resize(150000, '\0');
    WriteSound("big", sBig);
    SNDSound* pSound = GetSound("big");
    ASSERT_NE(nullptr, pSound) << oLog.Problems();
    EXPECT_EQ(1, oLog.Count('W', "Loading a big sound file : 'big' (150000 bytes)")) << oLog.Problems();
    EXPECT_FALSE(pSound->IsLoading()) << "SDL_mixer decodes it itself";
    EXPECT_NE(0u, pSound->GetSampleHandle());
    EXPECT_NEAR(3.0f, pSound->GetLength(), 0.001f);
    pSound->Release();

    // Just under the threshold: no warning.
    std::string sSmall = OggTone(440.0f, 0.2f);
    // The file is exactly kBigFileSize bytes long and must not warn, so only a size beyond the
    // constant counts as big.
    sSmall.resize(SNDSound::kBigFileSize, '\0');
    WriteSound("small", sSmall);
    SNDSound* pSmall = GetSound("small");
    ASSERT_NE(nullptr, pSmall);
    // The log still holds the first sound's warning; comparing its whole text shows that the
    // second sound added nothing.
    EXPECT_EQ("W Loading a big sound file : 'big' (150000 bytes)\n", oLog.Problems());
    pSmall->Release();
}

TEST_F(SNDSoundTest, AWaveSoundLoadsThroughTheDriverWithoutALength)
{
    ASSERT_TRUE(Device()->Init());
    const std::vector<uint8_t> aWave = QelMedia::EncodeWave(QelMedia::SineTone(440.0f, 0.2f, 0.5f, 44100), 44100);
    WriteSound("wave", std::string(aWave.begin(), aWave.end()));
    SNDSound* pSound = GetSound("wave");
    ASSERT_NE(nullptr, pSound) << oLog.Problems();
    EXPECT_NE(0u, pSound->GetSampleHandle());
    // The tone lasts 0.2 seconds, yet the length reads zero: for a wave sound, zero does not mean
    // that it is empty.
    EXPECT_EQ(0.0f, pSound->GetLength());
    EXPECT_TRUE(pSound->Reload());
    EXPECT_NE(0u, pSound->GetSampleHandle());
    pSound->Release();
}

TEST_F(SNDSoundTest, DamagedOrForeignFilesFailToLoad)
{
    ASSERT_TRUE(Device()->Init());
    WriteSound("text", "this is no sound at all");
    // 60 bytes hold the 58-byte first page with the identification header and two bytes of the
    // next, so the comment and setup headers are absent.
    WriteSound("cut", OggTone(440.0f, 0.5f).substr(0, 60));
    WriteMusic("text", "this is no music at all");
    EXPECT_EQ(nullptr, GetSound("text"));
    EXPECT_EQ(nullptr, GetSound("cut"));
    EXPECT_EQ(nullptr, GetSound("missing"));
    EXPECT_EQ(nullptr, Factory()->GetResource(Resource::kTypeMusic, String("text")));
}

TEST_F(SNDSoundTest, AMusicKeepsItsFileForItsStream)
{
    ASSERT_TRUE(Device()->Init());
    const std::string& sTune = OggTone(330.0f, 0.3f);
    WriteMusic("tune", sTune);
    SNDMusic* pMusic = static_cast<SNDMusic*>(Factory()->GetResource(Resource::kTypeMusic, String("tune")));
    ASSERT_NE(nullptr, pMusic) << oLog.Problems();
    EXPECT_NE(0u, pMusic->GetStreamHandle());
    // The whole file counts towards the music's memory, on top of a constant 32 bytes. Dropping
    // the file's bytes after loading would break this sum.
    EXPECT_EQ(32u + (uint32)sTune.size(), pMusic->ComputeSystemMemoryUsed());
    EXPECT_TRUE(pMusic->Reload());
    EXPECT_NE(0u, pMusic->GetStreamHandle());
    // Played after the reload, so the stream that Reload made is the one in use.
    EXPECT_EQ(0, Device()->PlayMusic(pMusic, 1.0f, false, 1.0f, 0.0f));
    pMusic->Release();
}

//------------------------------------------------------------------------------
// Ogg Vorbis helpers
//------------------------------------------------------------------------------
TEST(SNDDeviceOGGTest, HeaderInfosOfATone)
{
    const std::string& s = OggTone(440.0f, 0.5f);
    uint32 iChannels = 0, iFrequency = 0;
    float fSeconds = 0.0f;
    int32 iBytes = 0;
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(s.data(), (uint32)s.size(), iChannels, iFrequency, fSeconds, iBytes));
    EXPECT_EQ(1u, iChannels);
    EXPECT_EQ(44100u, iFrequency);
    EXPECT_NEAR(0.5f, fSeconds, 0.001f);
    // 0.5 s at 44100 Hz is 22050 mono frames of 2 bytes, 44100 bytes in all.
    EXPECT_EQ(22050 * 2, iBytes);

    const struct
    {
        // Each entry fails at a later point: too short for the four-byte signature, a wrong
        // signature before otherwise intact data, then a right signature with incomplete headers.
        std::string sData;
        const char* pWhat;
    } aRefused[] = {{"Ogg", "three bytes"},
                    {"RIFF" + s.substr(4), "no OggS"},
                    {s.substr(0, 200), "headers cut"}};
    for (const auto& c : aRefused)
        EXPECT_FALSE(SNDDevice::ReadHeaderInfosOGG(c.sData.data(), (uint32)c.sData.size(), iChannels, iFrequency,
                                                   fSeconds, iBytes))
            << c.pWhat;
}

TEST(SNDDeviceOGGTest, DecompressReportsOverflowAndDecodeErrors)
{
    const std::string& s = OggTone(440.0f, 0.5f);
    const uint32 iFull = 22050 * 2;
    std::vector<uint8> aOut(iFull + 128);
    uint32 iSize = 0;
    // Starts as true so that the check below proves the call clears it.
    bool bOverflow = true;
    ASSERT_TRUE(SNDDevice::DecompressOGG(s.data(), (uint32)s.size(), (uint32)aOut.size(), aOut.data(), iSize,
                                         bOverflow));
    EXPECT_FALSE(bOverflow);
    EXPECT_EQ(iFull, iSize);
    // The decoded tone has the amplitude it was made with.
    int16 iPeak = 0;
    for (uint32 i = 0; i < iSize / 2; i++)
    {
        int16 v;
        memcpy(&v, &aOut[i * 2], 2);
        iPeak = std::max<int16>(iPeak, (int16)std::abs(v));
    }
    // Vorbis is lossy, so the peak is only near 16383.5: anything within about 1638 either way
    // passes.
    EXPECT_NEAR(0.5 * 32767, iPeak, 0.05 * 32767);

    // Too small an output: the part that fits, and failure.
    EXPECT_FALSE(SNDDevice::DecompressOGG(s.data(), (uint32)s.size(), 40000, aOut.data(), iSize, bOverflow));
    // 40000 of the 44100 bytes fit. The flag tells a caller that the output was too small, as
    // opposed to the data being bad; both return false.
    EXPECT_TRUE(bOverflow);
    EXPECT_LE(iSize, 40000u);
    EXPECT_GT(iSize, 0u);

    // A hole in the middle of the stream is an error, not a success.
    const std::string sDamaged = DamagedInTheMiddle(s);
    EXPECT_FALSE(SNDDevice::DecompressOGG(sDamaged.data(), (uint32)sDamaged.size(), (uint32)aOut.size(),
                                          aOut.data(), iSize, bOverflow));
    EXPECT_FALSE(bOverflow);

    EXPECT_FALSE(SNDDevice::DecompressOGG(nullptr, 100, (uint32)aOut.size(), aOut.data(), iSize, bOverflow));
    EXPECT_FALSE(SNDDevice::DecompressOGG("Og", 2, (uint32)aOut.size(), aOut.data(), iSize, bOverflow));
    EXPECT_EQ(0u, iSize);
}

TEST(SNDDeviceOGGTest, TheDecodingThreadGivesWhatTheDirectDecodeGives)
{
    const std::string& s = OggTone(440.0f, 0.3f);
    std::vector<uint8> aDirect(44100);
    uint32 iDirect = 0;
    bool bOverflow = false;
    ASSERT_TRUE(SNDDevice::DecompressOGG(s.data(), (uint32)s.size(), (uint32)aDirect.size(), aDirect.data(),
                                         iDirect, bOverflow));
    // Trimmed to the decoded size, so the vector comparison at the end checks the length as well
    // as the bytes.
    aDirect.resize(iDirect);

    SNDDevice::OGGDecompressor* p = nullptr;
    ASSERT_TRUE(QEL_ALLOC(p, true, 0));
    ASSERT_TRUE(QEL_ALLOC_ARRAY(p->pInput, (uint32)s.size(), false, 20));
    memcpy(p->pInput, s.data(), s.size());
    // Input, size and capacity must all be set before Start(), since the thread works from them.
    p->iInputSize = (uint32)s.size();
    p->iOutputCapacity = iDirect + 128;
    ASSERT_TRUE(p->Start());
    // Waits at least ten seconds before giving up, so a stuck thread fails the test instead of
    // hanging it. The results are read only once the thread has stopped, and the failing assert
    // returns before p is freed, which a running thread would still need.
    for (int i = 0; i < 10000 && p->IsRunning(); i++) usleep(1000);
    ASSERT_FALSE(p->IsRunning());
    EXPECT_TRUE(p->bSucceeded);
    EXPECT_EQ(aDirect, std::vector<uint8>(p->oOutput.GetData(), p->oOutput.GetData() + p->oOutput.GetSize()));
    Memory::Free(p);
}

TEST(OGGMemoryFileTest, CallbacksKeepTheCursorInsideTheBlock)
{
    const char aData[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    OGGMemoryFile::MemorySource o = {reinterpret_cast<const uint8*>(aData), 10, 0};
    char aOut[16];
    const struct
    {
        ogg_int64_t iOffset;
        int iWhence;
        long iCursor;
    } aSeeks[] = {{0, SEEK_END, 10}, {25, SEEK_SET, 10}, {3, SEEK_SET, 3},  {4, SEEK_CUR, 7},
                  {9, SEEK_CUR, 10}, {-4, SEEK_END, 6}, {-40, SEEK_END, 0}, {-2, SEEK_CUR, 0}};
    // The rows depend on their order, since SEEK_CUR starts from where the row before ended: 3 + 4
    // gives 7, then 7 + 9 = 16 is held at 10. A seek outside the block still returns 0 and stops
    // at the nearer end.
    for (const auto& c : aSeeks)
    {
        EXPECT_EQ(0, OGGMemoryFile::VorbisSeek(&o, c.iOffset, c.iWhence));
        EXPECT_EQ(c.iCursor, OGGMemoryFile::VorbisTell(&o)) << c.iOffset << "/" << c.iWhence;
    }
    OGGMemoryFile::VorbisSeek(&o, 0, SEEK_END);
    EXPECT_EQ(0u, OGGMemoryFile::VorbisRead(aOut, 1, 4, &o)) << "nothing after the end";
    OGGMemoryFile::VorbisSeek(&o, 7, SEEK_SET);
    // Sixteen bytes are asked for but 10 - 7 = 3 remain, and the count returned is what was
    // copied.
    EXPECT_EQ(3u, OGGMemoryFile::VorbisRead(aOut, 1, 16, &o));
    EXPECT_EQ(0, memcmp(aOut, "789", 3));
    // The block is an array on the stack, so closing must not free it.
    EXPECT_EQ(1, OGGMemoryFile::VorbisClose(&o));
}

TEST(OGGMemoryFileTest, ReadsSeeksAndMeasuresATone)
{
    const std::string& s = OggTone(440.0f, 0.5f);
    OGGMemoryFile o;
    // An unopened file answers queries with 0 or -1 instead of needing a check first.
    EXPECT_EQ(0u, o.GetFrequency()) << "before Open";
    EXPECT_EQ(-1, o.GetLengthInBytes());
    ASSERT_TRUE(o.Open(s.data(), (uint32)s.size()));
    EXPECT_TRUE(o.IsSeakable());
    EXPECT_EQ(1u, o.GetChannelCount());
    EXPECT_EQ(44100u, o.GetFrequency());
    EXPECT_GT(o.GetNominalBitRate(), 0);
    EXPECT_EQ(44100, o.GetLengthInBytes());
    std::vector<char> a(1000);
    EXPECT_EQ(1000, o.Read(a.data(), 1000));
    EXPECT_EQ(1000, o.GetReadCursorInBytes());
    EXPECT_TRUE(o.SetReadCursorInBytes(44000));
    // 44100 - 44000 leaves 100 bytes, or 50 mono frames.
    EXPECT_EQ(100, o.Read(a.data(), 1000)) << "the stream ends first";
    EXPECT_TRUE(o.Rewind());
    EXPECT_EQ(0.0f, o.GetReadCursorInSeconds());
    o.Close();
    EXPECT_FALSE(o.IsSeakable());
    // The signature alone is not enough to open; 21 is the length of the text without its
    // terminator.
    EXPECT_FALSE(o.Open("OggS but nothing else", 21));
}

//------------------------------------------------------------------------------
// Allocator hooks
//------------------------------------------------------------------------------
TEST(OGGMemoryWrapperTest, BlocksKeepTheirSizeAndBytes)
{
    // The baseline for the last line: every block taken below must be given back by then.
    const int32 iBefore = Memory::GetAllocCount();
    // Standard malloc may return a non-null pointer for zero bytes; this one must return null.
    EXPECT_EQ(nullptr, OGGMemoryWrapper_malloc(0));
    EXPECT_EQ(nullptr, OGGMemoryWrapper_calloc(0, 8));
    uint8* p = static_cast<uint8*>(OGGMemoryWrapper_calloc(10, 3));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16) << "aligned as malloc's";
    for (int i = 0; i < 30; i++) EXPECT_EQ(0, p[i]);
    // A distinct value in each byte shows whether realloc carries the contents over.
    for (int i = 0; i < 30; i++) p[i] = (uint8)i;
    p = static_cast<uint8*>(OGGMemoryWrapper_realloc(p, 8));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 8; i++) EXPECT_EQ(i, p[i]);
    p = static_cast<uint8*>(OGGMemoryWrapper_realloc(p, 4000));
    ASSERT_NE(nullptr, p);
    // Only the first 8 bytes are checked after growing, as the shrink to 8 gave up the other 22.
    for (int i = 0; i < 8; i++) EXPECT_EQ(i, p[i]);
    // From here p points to a freed block and must not be used again.
    EXPECT_EQ(nullptr, OGGMemoryWrapper_realloc(p, 0)) << "frees the block";
    void* q = OGGMemoryWrapper_realloc(nullptr, 16);
    ASSERT_NE(nullptr, q);
    OGGMemoryWrapper_free(q);
    OGGMemoryWrapper_free(nullptr);
    // An equal count shows that the zero-size calls and the free of null left the tally unchanged
    // too.
    EXPECT_EQ(iBefore, Memory::GetAllocCount());
}
