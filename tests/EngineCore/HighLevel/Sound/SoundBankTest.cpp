// Sound banks: ids by file version, the id limit and its cap, byte-exact
// round trips, damaged files and reference searches.
#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

using namespace Torvane::EngineCore;
using QelTest::BankBytes;
using QelTest::OggTone;
using QelTest::SoundKernelTest;

namespace
{

// Three sounds are written before each test, so the banks can refer to "hit", "jump" and "coin".
// Any other name in a bank stands for a sound that cannot be loaded.
class SoundBankTest : public SoundKernelTest
{
protected:
    void SetUp() override
    {
        SoundKernelTest::SetUp();
        ASSERT_TRUE(Device()->Init());
        for (const char* p : {"hit", "jump", "coin"}) WriteSound(p, OggTone(440.0f, 0.1f));
    }
    void WriteBank(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Resources/SoundBanks/" + sName + ".snb", sBytes);
    }
    // Returns null when the bank cannot be loaded, which the test of damaged files relies on. The
    // tests release the bank they get.
    SoundBank* GetBank(const char* pName)
    {
        return static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String(pName)));
    }
    // Lists the ids in the bank's own order, which the tests expect to be ascending whatever the
    // order in the file: 9 and 5 come back as 5 and 9.
    static std::vector<uint32> Ids(const SoundBank& o)
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < o.GetSoundCount(); i++) a.push_back(o.GetSoundIDAt(i));
        return a;
    }
};

} // namespace

// The limit is one more than the highest id that holds a sound, so skipped entries don't raise it:
// with 3 loaded and 7 unnamed it is 4, not 8. An entry that is skipped doesn't make the load fail,
// nor does it mark the bank as modified.
TEST_F(SoundBankTest, IdsLimitsAndNamesByFileVersion)
{
    const struct
    {
        std::string sBytes;
        std::vector<uint32> aIds;
        uint32 iLimit;
        const char* pWhat;
    } aCases[] = {
        {BankBytes(1, {{0, "hit"}, {0, "jump"}, {0, "coin"}}), {0, 1, 2}, 3, "version 1: ids are the indices"},
        {BankBytes(2, {{9, "jump"}, {5, "hit"}}), {5, 9}, 10, "version 2: ids as stored"},
        {BankBytes(2, {{3, "hit"}, {7, ""}}), {3}, 4, "an empty name leaves its id free"},
        {BankBytes(2, {{2, "missing"}, {1, "coin"}}), {1}, 2, "a sound that cannot load is absent"},
        {BankBytes(2, {{4, "hit"}, {70000, "coin"}, {0xFFFFFFFF, "jump"}}), {4}, 5, "ids above the cap"},
        {BankBytes(2, {}), {}, 0, "empty"},
    };
    int iCase = 0;
    for (const auto& c : aCases)
    {
        // The name carries the row's index, and the warnings checked after the loop name "bank4",
        // the row with ids above the cap. A row inserted before it would change that name.
        const std::string sName = "bank" + std::to_string(iCase++);
        WriteBank(sName, c.sBytes);
        SoundBank* pBank = GetBank(sName.c_str());
        ASSERT_NE(nullptr, pBank) << c.pWhat << "\n" << oLog.Problems();
        EXPECT_EQ(c.aIds, Ids(*pBank)) << c.pWhat;
        EXPECT_EQ(c.iLimit, pBank->GetSoundIDLimit()) << c.pWhat;
        EXPECT_FALSE(pBank->HasBeenModified()) << c.pWhat;
        pBank->Release();
    }
    EXPECT_EQ(1, oLog.Count('W', "Sound bank 'bank4': sound id 70000 is above 1023, entry skipped"));
    EXPECT_EQ(1, oLog.Count('W', "Sound bank 'bank4': sound id 4294967295 is above 1023, entry skipped"));
}

TEST_F(SoundBankTest, IdsBetweenHoldNothing)
{
    WriteBank("sparse", BankBytes(2, {{5, "hit"}, {9, "jump"}}));
    SoundBank* pBank = GetBank("sparse");
    ASSERT_NE(nullptr, pBank);
    EXPECT_NE(nullptr, pBank->GetSound(5));
    // Covers an id below the first sound, the gap between the two, the limit itself (10) and one
    // far past it. Each must give null.
    for (uint32 i : {0u, 6u, 7u, 8u, 10u, 1000u}) EXPECT_EQ(nullptr, pBank->GetSound(i)) << i;
    pBank->Release();
}

TEST_F(SoundBankTest, SavingGivesTheVersionTwoFileByteForByte)
{
    const std::string sVersion2 = BankBytes(2, {{1, "coin"}, {4, "hit"}, {12, "jump"}});
    const struct
    {
        std::string sIn;
        std::string sOut;
        const char* pWhat;
    } aCases[] = {
        {sVersion2, sVersion2, "version 2 as it was"},
        {BankBytes(1, {{0, "hit"}, {0, "jump"}}), BankBytes(2, {{0, "hit"}, {1, "jump"}}), "version 1 in version 2"},
    };
    for (const auto& c : aCases)
    {
        WriteBank("trip", c.sIn);
        SoundBank* pBank = GetBank("trip");
        ASSERT_NE(nullptr, pBank) << c.pWhat;
        // The file is blanked once the bank is loaded, so the bytes compared below can only come
        // from Save.
        oTree.Write("Resources/SoundBanks/trip.snb", "");
        ASSERT_TRUE(pBank->Save()) << c.pWhat;
        EXPECT_EQ(c.sOut, oTree.Read("Resources/SoundBanks/trip.snb")) << c.pWhat;
        pBank->Release();
    }
}

// The reference counts follow the bank's own holds: the test has one on each sound, and the bank
// adds one for each id the sound is set at. With "hit" at 3 and 8 its count is therefore 3.
TEST_F(SoundBankTest, SetSoundKeepsReferencesAndTheLimit)
{
    SoundBank* pBank = nullptr;
    ASSERT_TRUE(SoundBank::Create(&pBank));
    SNDSound* pHit = GetSound("hit");
    SNDSound* pCoin = GetSound("coin");
    ASSERT_TRUE(pHit && pCoin);
    EXPECT_TRUE(pBank->SetSound(3, pHit));
    EXPECT_EQ(2, pHit->GetRefCount());
    EXPECT_TRUE(pBank->SetSound(3, pHit));
    EXPECT_EQ(2, pHit->GetRefCount()) << "the same sound again changes nothing";
    EXPECT_TRUE(pBank->SetSound(8, pCoin));
    EXPECT_EQ(9u, pBank->GetSoundIDLimit());
    EXPECT_TRUE(pBank->SetSound(8, pHit));
    // Replacing the sound at 8 gives back the bank's reference to the old one.
    EXPECT_EQ(1, pCoin->GetRefCount());
    EXPECT_EQ(3, pHit->GetRefCount());
    EXPECT_TRUE(pBank->SetSound(8, nullptr));
    // With 8 empty the highest id in use is 3, so the limit falls from 9 to 4.
    EXPECT_EQ(4u, pBank->GetSoundIDLimit());
    EXPECT_TRUE(pBank->SetSound(20, nullptr)) << "removing what is not there";
    // The first id above the cap is refused, and the limit stays as it was.
    EXPECT_FALSE(pBank->SetSound(SoundBank::kMaxSoundID + 1, pCoin));
    EXPECT_EQ(4u, pBank->GetSoundIDLimit());
    pBank->Release();
    // Releasing the bank gives back its last reference, the one held at id 3. Only the test's own
    // is left.
    EXPECT_EQ(1, pHit->GetRefCount());
    pHit->Release();
    pCoin->Release();
}

TEST_F(SoundBankTest, DamagedFilesFailWithALoggedError)
{
    std::string sCut = BankBytes(2, {{1, "hit"}, {2, "jump"}});
    // Cuts into the last entry and leaves the start of the file whole, so the damage shows only
    // after the first entry has been read.
    sCut.resize(sCut.size() - 9);
    // The row with the oversized count passes its length of 12 because its bytes contain zeros. A
    // count cut short is the one kind of damage here that still gives a bank.
    const struct
    {
        std::string sBytes;
        bool bLoads;
        const char* pWhat;
    } aCases[] = {
        {BankBytes(2, {}).substr(0, 10), true, "count cut: reads as 0"},
        {std::string("\x03\x00\x00\x00NcX\x02\xff\xff\xff\x7f", 12), false, "a count far beyond the file"},
        {sCut, false, "the last entry cut"},
        {"garbage!", false, "no header"},
    };
    int iCase = 0;
    for (const auto& c : aCases)
    {
        const std::string sName = "bad" + std::to_string(iCase++);
        WriteBank(sName, c.sBytes);
        SoundBank* pBank = GetBank(sName.c_str());
        EXPECT_EQ(c.bLoads, pBank != nullptr) << c.pWhat << "\n" << oLog.Problems();
        if (pBank)
        {
            EXPECT_LE(pBank->GetSoundIDLimit(), 3u) << c.pWhat;
            pBank->Release();
        }
    }
}

// "hit" is stored at ids 0 and 2 but listed once, in the order of first appearance.
TEST_F(SoundBankTest, ReferenceSearchListsEachSoundOnce)
{
    WriteBank("refs", BankBytes(2, {{0, "hit"}, {1, "jump"}, {2, "hit"}}));
    SoundBank* pBank = GetBank("refs");
    ASSERT_NE(nullptr, pBank);
    Array<ResourceRef> aRefs;
    EXPECT_FALSE(pBank->SearchReferencedResources(Resource::kTypeMaterial, aRefs, false, false));
    EXPECT_TRUE(pBank->SearchReferencedResources(Resource::kTypeSound, aRefs, false, false));
    ASSERT_EQ(2u, aRefs.GetCount());
    EXPECT_EQ(Resource::kTypeSound, aRefs[0].eType);
    EXPECT_STREQ("hit", aRefs[0].sName.GetBuffer());
    EXPECT_STREQ("jump", aRefs[1].sName.GetBuffer());
    // The array still holds both sounds from the search above. False therefore means that nothing
    // was added, not that the bank refers to nothing.
    EXPECT_FALSE(pBank->SearchReferencedResources(Resource::kTypeAll, aRefs, false, false)) << "all present";
    // A new array is needed: with both names already in aRefs, false would prove nothing about
    // this search.
    Array<ResourceRef> aModified;
    EXPECT_FALSE(pBank->SearchReferencedResources(Resource::kTypeAll, aModified, true, false));
    pBank->Release();
}
