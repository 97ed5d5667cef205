// Animation banks: clip IDs by file version, clips left out, byte-exact
// saving without the import marker, clip references and damaged files.
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// Exercises animation banks through real files: each test writes bank bytes or builds a bank in
// code, then checks the ID-to-clip entries, the bytes Save produces, reference counts or the log.
// SetUp first puts three small clip files on disk, Walk, Run and Jump, because the banks name
// their clips and a load looks those names up. Entries flattens a bank into ID and name pairs in
// index order, so one comparison covers IDs, names and ordering. Whoever gets a bank or clip here
// holds a reference and has to release it.
class AnimBankTest : public AnimKernelTest
{
protected:
    void SetUp() override
    {
        AnimKernelTest::SetUp();
        for (const char* p : {"Walk", "Run", "Jump"})
            WriteClip(p, ClipFileBytes(5, {{"Root", {{1, AnimRamp({0, 9})}}}}));
    }
    static std::vector<std::pair<uint32, std::string>> Entries(const AnimBank& o)
    {
        std::vector<std::pair<uint32, std::string>> a;
        for (uint32 i = 0; i < o.GetClipCount(); i++)
            a.push_back({o.GetClipIDAt(i), o.GetClipAt(i)->GetName().GetBuffer()});
        return a;
    }
};

} // namespace

TEST_F(AnimBankTest, ClipIDsByFileVersionAndClipsLeftOut)
{
    typedef std::vector<std::pair<uint32, std::string>> Entries_;
    const struct
    {
        // Input file, the entries expected after loading, and the bytes Save must then write.
        // Saved files are version 2 even when the input was version 1. Entries come out by
        // ascending ID: stored as 40 then 3, they are listed and saved as 3 then 40.
        std::string sBytes;
        Entries_ aExpected;
        std::string sSaved;
        const char* pWhat;
    } aCases[] = {
        {BankFileBytes(1, {{0, "Walk"}, {0, "Run"}, {0, "Jump"}}),
         {{0, "Walk"}, {1, "Run"}, {2, "Jump"}},
         BankFileBytes(2, {{0, "Walk"}, {1, "Run"}, {2, "Jump"}}),
         "version 1: IDs are the positions"},
        {BankFileBytes(2, {{40, "Run"}, {3, "Walk"}}),
         {{3, "Walk"}, {40, "Run"}},
         BankFileBytes(2, {{3, "Walk"}, {40, "Run"}}),
         "version 2: IDs as stored"},
        {BankFileBytes(2, {{1, ""}, {2, "Missing"}, {3, "Jump"}}),
         {{3, "Jump"}},
         BankFileBytes(2, {{3, "Jump"}}),
         "empty and missing names left out"},
        {BankFileBytes(2, {}), {}, BankFileBytes(2, {}), "empty"},
    };
    int iCase = 0;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        const std::string sName = "bank" + std::to_string(iCase++);
        WriteBank(sName, c.sBytes);
        AnimBank* p = GetBank(sName);
        ASSERT_NE(nullptr, p) << oLog.Problems();
        EXPECT_EQ(c.aExpected, Entries(*p));
        // Loading leaves the bank unmodified even where it assigned positions as IDs or dropped
        // entries.
        EXPECT_FALSE(p->HasBeenModified());
        // Overwritten before saving, because some inputs already equal the expected output; the
        // match below then has to come from Save and not from the original bytes.
        WriteBank(sName, "");
        ASSERT_TRUE(p->Save());
        EXPECT_EQ(c.sSaved, ReadBank(sName));
        p->Release();
    }
    // The log is not cleared between cases, so the warning from the third case can still be found
    // here.
    EXPECT_TRUE(oLog.Has('W', "Cannot load Resource 'Missing'"));
}

TEST_F(AnimBankTest, SavedNamesLoseTheImportMarker)
{
    AnimBank* p = nullptr;
    ASSERT_TRUE(AnimBank::Create(&p));
    p->SetName(String("marked"));
    AnimClip* aClips[2] = {nullptr, nullptr};
    // Only a marker at the front is removed on saving. One at the end stays part of the name, as
    // the expected bytes show.
    const char* aNames[2] = {"@@ImPOrT@@Walk", "Run@@ImPOrT@@"};
    for (int i = 0; i < 2; i++)
    {
        ASSERT_TRUE(AnimClip::Create(&aClips[i]));
        aClips[i]->SetName(String(aNames[i]));
        // Uses ID 5 for the first clip and 4 for the second, so insertion order is the reverse of
        // the ID order expected in the file.
        ASSERT_TRUE(p->SetClip(5 - i, aClips[i]));
        // The bank holds its own reference, so the clips live on until the bank is released.
        aClips[i]->Release();
    }
    WriteBank("marked", "");
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(BankFileBytes(2, {{4, "Run@@ImPOrT@@"}, {5, "Walk"}}), ReadBank("marked"));
    p->Release();
}

TEST_F(AnimBankTest, SetClipHoldsOneReferencePerClip)
{
    AnimBank* p = nullptr;
    ASSERT_TRUE(AnimBank::Create(&p));
    // The test keeps one reference to each clip throughout. A count of 2 therefore means the bank
    // holds the clip as well, and 1 means it has let go.
    AnimClip* pWalk = GetClip("Walk");
    AnimClip* pRun = GetClip("Run");
    ASSERT_TRUE(pWalk && pRun);

    // Reset before each check of the modified flag, so that only the SetClip call that follows can
    // have raised it.
    p->SetModified(false);
    EXPECT_TRUE(p->SetClip(7, nullptr));
    EXPECT_FALSE(p->HasBeenModified()) << "removing what is not there";
    EXPECT_TRUE(p->SetClip(7, pWalk));
    EXPECT_TRUE(p->HasBeenModified());
    EXPECT_EQ(2, pWalk->GetRefCount());
    p->SetModified(false);
    EXPECT_TRUE(p->SetClip(7, pWalk));
    EXPECT_FALSE(p->HasBeenModified()) << "the same clip again changes nothing";
    EXPECT_EQ(2, pWalk->GetRefCount());
    // Replacing the clip under an ID drops the old reference and takes a new one: Walk goes from 2
    // to 1, Run from 1 to 2.
    EXPECT_TRUE(p->SetClip(7, pRun));
    EXPECT_EQ(1, pWalk->GetRefCount());
    EXPECT_EQ(2, pRun->GetRefCount());
    EXPECT_EQ(pRun, p->GetClip(7));
    EXPECT_TRUE(p->SetClip(9, pWalk));
    // A null clip removes the entry. Walk under ID 9 is then the only one left, hence the count of
    // 1.
    EXPECT_TRUE(p->SetClip(7, nullptr));
    EXPECT_EQ(1, pRun->GetRefCount());
    EXPECT_EQ(nullptr, p->GetClip(7));
    EXPECT_EQ(1u, p->GetClipCount());

    p->Release();
    EXPECT_EQ(1, pWalk->GetRefCount()) << "a destroyed bank releases its clips";
    pWalk->Release();
    pRun->Release();
}

TEST_F(AnimBankTest, ReferenceSearchListsEachClipOnce)
{
    // Walk is stored under IDs 0 and 2, so three entries must give two references, in order of
    // first appearance.
    WriteBank("refs", BankFileBytes(2, {{0, "Walk"}, {1, "Run"}, {2, "Walk"}}));
    AnimBank* p = GetBank("refs");
    ASSERT_NE(nullptr, p);
    Array<ResourceRef> aRefs;
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeSound, aRefs, false, false));
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeAnimClip, aRefs, false, false));
    ASSERT_EQ(2u, aRefs.GetCount());
    EXPECT_EQ(Resource::kTypeAnimClip, aRefs[0].eType);
    EXPECT_STREQ("Walk", aRefs[0].sName.GetBuffer());
    EXPECT_STREQ("Run", aRefs[1].sName.GetBuffer());
    // The result tells whether anything was added, not whether references exist. aRefs already
    // holds both clips, so this search returns false and the count stays at 2.
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeAll, aRefs, false, false)) << "all present";
    EXPECT_EQ(2u, aRefs.GetCount());

    // With modified-only, only the clips that changed.
    Array<ResourceRef> aModified;
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeAll, aModified, true, false));
    p->GetClip(1)->SetModified(true);
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeAll, aModified, true, false));
    ASSERT_EQ(1u, aModified.GetCount());
    EXPECT_STREQ("Run", aModified[0].sName.GetBuffer());
    p->Release();
}

TEST_F(AnimBankTest, DamagedFilesFailWithALoggedError)
{
    // Taking 5 bytes off the end damages only the last entry. The bank still loads, with Walk
    // alone.
    std::string sCut = BankFileBytes(2, {{1, "Walk"}, {2, "Run"}});
    sCut.resize(sCut.size() - 5);
    const struct
    {
        // The first case gives its length explicitly because a plain literal would end at the
        // first zero byte. Its last four bytes are the count, little-endian 0x7FFFFFFF or
        // 2147483647, with nothing after them, which is why the message says 0 bytes.
        std::string sBytes;
        bool bLoads;
        const char* pWhat;
        const char* pError; // null: the resource base says why
    } aCases[] = {
        {std::string("\x03\x00\x00\x00NcX\x02\xff\xff\xff\x7f", 12), false, "a count far beyond the file",
         "Corrupted animation bank 'bad0': 2147483647 clips in 0 bytes"},
        {BankFileBytes(3, {{1, "Walk"}}), false, "a newer version", nullptr},
        {sCut, true, "the last name cut: left out", nullptr},
        {"anb", false, "no header", nullptr},
    };
    int iCase = 0;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Cleared for each case, so an error left by an earlier one cannot satisfy the checks
        // below.
        oLog.Clear();
        const std::string sName = "bad" + std::to_string(iCase++);
        WriteBank(sName, c.sBytes);
        AnimBank* p = GetBank(sName);
        EXPECT_EQ(c.bLoads, p != nullptr) << oLog.Problems();
        if (!p)
        {
            if (c.pError)
            {
                EXPECT_EQ(1, oLog.Count('E', c.pError)) << oLog.Problems();
            }
            EXPECT_FALSE(oLog.Texts('E').empty()) << oLog.Problems();
            continue;
        }
        // Reached only by the case that loads.
        EXPECT_EQ(1u, p->GetClipCount());
        p->Release();
    }
}
