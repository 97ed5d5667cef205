/*
 * Checks the edition table, named and typed values kept in a binary file, by comparing saved files
 * with bytes assembled by hand and by loading such bytes back. The byte builder writes the same
 * layout the table does: a header, an entry count, then one length-prefixed section per entry. The
 * fixture puts these files in a temporary tree and captures the log, so a test can damage a file
 * or read a warning. The last tests go through resources instead, where the kernel's mode decides
 * whether the table's side file is used at all.
 */
#include "EngineCore/EditionLevel/EditionData.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/LogCapture.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Torvane::EngineCore;

namespace
{

// Little-endian file bytes, built by hand.
class EdfBytes
{
public:
    // Each writer returns the builder itself, so a file reads as one chain in the order of its
    // bytes.
    EdfBytes& U8(uint8 v)
    {
        s += (char)v;
        return *this;
    }
    // The low byte goes first, whatever the machine's own order: 0xfffe is written as fe ff. U32
    // builds on this, low half first.
    EdfBytes& U16(uint16 v) { return U8((uint8)v).U8((uint8)(v >> 8)); }
    EdfBytes& U32(uint32 v) { return U16((uint16)v).U16((uint16)(v >> 16)); }
    // Copies the float's bits into an integer, so that they go out in the same byte order as U32.
    EdfBytes& F32(float f)
    {
        uint32 i;
        memcpy(&i, &f, 4);
        return U32(i);
    }
    // Text is a four-byte length and then its bytes, with no terminator: "A" takes 5 bytes.
    EdfBytes& Str(const std::string& t)
    {
        U32((uint32)t.size());
        s += t;
        return *this;
    }
    // The magic is written as counted text and followed by a byte of 1, so a three-letter magic
    // makes a header of 4 + 3 + 1 = 8 bytes. The entry count is not part of it; each caller adds
    // its own.
    EdfBytes& Header(const char* pMagic = "NcX") { return Str(pMagic).U8(1); }
    // One entry section: a length, then the body the function writes.
    EdfBytes& Section(const std::function<void(EdfBytes&)>& fBody)
    {
        // The body is written to a builder of its own first, because its length has to stand
        // before it.
        EdfBytes o;
        fBody(o);
        return U32((uint32)o.s.size()).Raw(o.s);
    }
    // Appends bytes with no length before them. Damaged files use it to follow a false length with
    // too little data.
    EdfBytes& Raw(const std::string& t)
    {
        s += t;
        return *this;
    }
    std::string s;
};

// GoogleTest makes a new fixture object for each test, so files and log lines do not carry over
// from one test to another.
class EditionDataTest : public ::testing::Test
{
protected:
    std::string Path(const char* pName) const { return oTree.Path(pName); }
    // Writes the bytes to the tree before loading them by path, so the table goes through its real
    // file reading. The result is Load()'s own, which lets a test expect a failure.
    bool LoadFile(EditionData& o, const char* pName, const std::string& sBytes)
    {
        oTree.Write(pName, sBytes);
        return o.Load(String(Path(pName).c_str()));
    }
    bool SaveFile(EditionData& o, const char* pName) { return o.Save(String(Path(pName).c_str())); }

    QelTest::TempTree oTree;
    QelTest::LogCapture oLog;
};

// Callers name the element type, as in ArrayOf<uint8>({1, 255}); deduced from the braces it would
// be int, and the array would not match the setter.
template <typename T>
Array<T> ArrayOf(std::initializer_list<T> l)
{
    Array<T> a;
    for (const T& v : l) a.Add(v);
    return a;
}

} // namespace

//------------------------------------------------------------------------------
// The file form
//------------------------------------------------------------------------------
TEST_F(EditionDataTest, SavesEntriesInNameOrderInTheirFileForm)
{
    // The tables live in the inner block, so they are destroyed before Expect() runs after it.
    QelTest::MemoryCheck oCheck;
    {
        EditionData o;
        ASSERT_TRUE(o.AddEntry(String("A")));
        ASSERT_TRUE(o.SetEntryValueAsUInt8(String("A"), 7));
        ASSERT_TRUE(SaveFile(o, "one.edf"));
        const std::string sOne =
            EdfBytes().Header().U32(1).Section([](EdfBytes& b) { b.Str("A").U8(2).U8(7); }).s;
        EXPECT_EQ(sOne, oTree.Read("one.edf"));
        // Offset 12 is the 8-byte header plus the 4-byte entry count. The section's 7 bytes are
        // the name's length (4), the name (1), the type (1) and the value (1).
        EXPECT_EQ(std::string("\x07\x00\x00\x00", 4), sOne.substr(12, 4)) << "the section holds 7 bytes";

        // Shorter names first, then by bytes.
        EditionData oOrder;
        // Added out of order on purpose. Plain byte order would put "ab" before "bb" too, but the
        // length rule has to hold for "a" and "bb". An entry that was never given a value is saved
        // as type 0 with nothing after it.
        for (const char* p : {"bb", "a", "ab"}) ASSERT_TRUE(oOrder.AddEntry(String(p)));
        ASSERT_TRUE(SaveFile(oOrder, "order.edf"));
        EXPECT_EQ(EdfBytes()
                      .Header()
                      .U32(3)
                      .Section([](EdfBytes& b) { b.Str("a").U8(0); })
                      .Section([](EdfBytes& b) { b.Str("ab").U8(0); })
                      .Section([](EdfBytes& b) { b.Str("bb").U8(0); })
                      .s,
                  oTree.Read("order.edf"));
    }
    oCheck.Expect();
}

TEST_F(EditionDataTest, EveryTypeRoundTripsByteForByte)
{
    QelTest::MemoryCheck oCheck;
    {
        EditionData o;
        // The names, the strings in n and the numbers in aTypes share one order, so index i means
        // the same entry in all three. A new type has to be added at the same place in each.
        const char* const aNames[] = {"none", "s",  "u8",  "u16", "u32", "i8",  "i16", "i32", "f",
                                      "as",   "au8", "au16", "au32", "ai8", "ai16", "ai32", "af"};
        for (const char* p : aNames) ASSERT_TRUE(o.AddEntry(String(p)));
        const String n[] = {String("none"), String("s"),    String("u8"),   String("u16"), String("u32"),
                            String("i8"),   String("i16"),  String("i32"),  String("f"),   String("as"),
                            String("au8"),  String("au16"), String("au32"), String("ai8"), String("ai16"),
                            String("ai32"), String("af")};
        ASSERT_TRUE(o.SetEntryValueAsString(n[1], String("text")));
        // The unsigned values are too large for the signed type of the same width, and the signed
        // ones are negative, so a mix-up of signedness or width would show.
        ASSERT_TRUE(o.SetEntryValueAsUInt8(n[2], 200));
        ASSERT_TRUE(o.SetEntryValueAsUInt16(n[3], 60000));
        ASSERT_TRUE(o.SetEntryValueAsUInt32(n[4], 4000000000u));
        ASSERT_TRUE(o.SetEntryValueAsInt8(n[5], -100));
        ASSERT_TRUE(o.SetEntryValueAsInt16(n[6], -30000));
        ASSERT_TRUE(o.SetEntryValueAsInt32(n[7], -2000000000));
        ASSERT_TRUE(o.SetEntryValueAsFloat32(n[8], 1.5f));
        // The empty string in the middle is an element of length 0; the reader must still find
        // "yz" after it at index 2.
        ASSERT_TRUE(o.SetEntryValueAsArrayOfString(n[9], ArrayOf<String>({String("x"), String(""), String("yz")})));
        ASSERT_TRUE(o.SetEntryValueAsArrayOfUInt8(n[10], ArrayOf<uint8>({1, 255})));
        ASSERT_TRUE(o.SetEntryValueAsArrayOfUInt16(n[11], ArrayOf<uint16>({2, 65535})));
        ASSERT_TRUE(o.SetEntryValueAsArrayOfUInt32(n[12], ArrayOf<uint32>({3})));
        ASSERT_TRUE(o.SetEntryValueAsArrayOfInt8(n[13], ArrayOf<int8>({-4})));
        ASSERT_TRUE(o.SetEntryValueAsArrayOfInt16(n[14], ArrayOf<int16>({-5, 6})));
        // An array without elements still keeps its type: this entry is expected to load as type
        // 22, not as the 0 of an entry with no value.
        ASSERT_TRUE(o.SetEntryValueAsArrayOfInt32(n[15], Array<int32>()));
        ASSERT_TRUE(o.SetEntryValueAsArrayOfFloat32(n[16], ArrayOf<float>({-0.25f, 8.0f})));
        ASSERT_TRUE(SaveFile(o, "all.edf"));
        const std::string sSaved = oTree.Read("all.edf");

        EditionData oBack;
        // Loads from a second file into a new table, so nothing can come from the table that was
        // saved.
        ASSERT_TRUE(LoadFile(oBack, "copy.edf", sSaved));
        ASSERT_EQ(17u, oBack.GetEntryCount());
        // An array's type number is its element's number plus 15: a string is 1 and its array 16,
        // a float 8 and its array 23.
        const uint8 aTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21, 22, 23};
        for (uint32 i = 0; i < 17; i++) EXPECT_EQ(aTypes[i], oBack.GetEntry(n[i])->GetType()) << aNames[i];
        Array<String> aStrings;
        ASSERT_TRUE(oBack.GetEntryValueAsArrayOfString(n[9], aStrings));
        ASSERT_EQ(3u, aStrings.GetCount());
        EXPECT_STREQ("yz", aStrings[2].GetBuffer());
        float f = 0;
        ASSERT_TRUE(oBack.GetEntryValueAsFloat32(n[8], f));
        EXPECT_EQ(1.5f, f);
        ASSERT_TRUE(SaveFile(oBack, "again.edf"));
        // Comparing whole files also covers the values that are not read back one by one above.
        EXPECT_EQ(sSaved, oTree.Read("again.edf"));
    }
    oCheck.Expect();
}

//------------------------------------------------------------------------------
// Behaviour of the table and of loading
//------------------------------------------------------------------------------
TEST_F(EditionDataTest, TableAndLoadingRules)
{
    // A repeated name keeps the first value; an unknown type loads empty and
    // the entry after it loads.
    EditionData o;
    // Each section carries its length, which is how the reader can pass over the four bytes of the
    // unknown type 9 and start "s16" at the right place.
    ASSERT_TRUE(LoadFile(o, "rules.edf",
                         EdfBytes()
                             .Header()
                             .U32(4)
                             .Section([](EdfBytes& b) { b.Str("n").U8(4).U32(11); })
                             .Section([](EdfBytes& b) { b.Str("n").U8(4).U32(22); })
                             .Section([](EdfBytes& b) { b.Str("odd").U8(9).U32(0xdeadbeef); })
                             .Section([](EdfBytes& b) { b.Str("s16").U8(6).U16(0xfffe); })
                             .s));
    uint32 i = 0;
    EXPECT_TRUE(o.GetEntryValueAsUInt32(String("n"), i));
    EXPECT_EQ(11u, i);
    ASSERT_NE(nullptr, o.GetEntry(String("odd")));
    EXPECT_EQ(0, o.GetEntry(String("odd"))->GetType());
    // Number types read each other's bits: an int16 -2 as a uint8 is 254.
    uint8 u8 = 0;
    EXPECT_TRUE(o.GetEntryValueAsUInt8(String("s16"), u8));
    EXPECT_EQ(254, u8);
    int16 s16 = 0;
    EXPECT_TRUE(o.GetEntryValueAsInt16(String("s16"), s16));
    EXPECT_EQ(-2, s16);
    EXPECT_FALSE(o.IsModified()) << "a load clears the flag";

    // Setting a name that was never added adds nothing.
    EXPECT_FALSE(o.SetEntryValueAsInt32(String("missing"), 5));
    // Setters do not create entries; AddEntry() has to come first. A refused set leaves the
    // modified flag alone as well.
    EXPECT_EQ(nullptr, o.GetEntry(String("missing")));
    EXPECT_FALSE(o.IsModified());

    // Every change sets the flag; a save clears it.
    const std::function<void(EditionData&)> aChanges[] = {
        [](EditionData& e) { e.AddEntry(String("new")); },
        [](EditionData& e) { e.RemoveEntry(String("n")); },
        [](EditionData& e) { e.RemoveAllEntries(); },
        [](EditionData& e) { e.SetEntryValueAsString(String("n"), String("t")); },
    };
    for (const auto& fChange : aChanges)
    {
        EditionData e;
        // The entry has to exist before the save: removing "n" or setting its value would
        // otherwise have nothing to change. The save then clears the flag that AddEntry() raised,
        // so the flag seen after the change comes from that change.
        e.AddEntry(String("n"));
        ASSERT_TRUE(SaveFile(e, "flag.edf"));
        EXPECT_FALSE(e.IsModified());
        fChange(e);
        EXPECT_TRUE(e.IsModified());
    }

    // A file read as "NcI" is saved as "NcI".
    EditionData oKind;
    ASSERT_TRUE(LoadFile(oKind, "kind.edf", EdfBytes().Header("NcI").U32(0).s));
    // The kind is taken from the magic and kept with the table, which is how the save below knows
    // which magic to write.
    EXPECT_EQ(2, oKind.GetFileKind());
    ASSERT_TRUE(SaveFile(oKind, "kind-again.edf"));
    EXPECT_EQ(EdfBytes().Header("NcI").U32(0).s, oTree.Read("kind-again.edf"));

    // Empty paths warn in the load/save category.
    oLog.Clear();
    EXPECT_FALSE(oKind.Save(String("")));
    EXPECT_FALSE(oKind.Load(String("")));
    const std::vector<QelTest::LogLine> aLines = oLog.Lines();
    // The log was cleared just before, so exactly one warning per refused call is expected, the
    // save's first.
    ASSERT_EQ(2u, aLines.size());
    EXPECT_EQ("Trying to save an edition file with no file name", aLines[0].sText);
    EXPECT_EQ("Trying to load a edition file with an empty name", aLines[1].sText);
    for (const QelTest::LogLine& l : aLines)
    {
        EXPECT_EQ('W', l.cLevel);
        EXPECT_EQ(Log::kCategoryLoadSave, l.iCategory);
    }
}

TEST_F(EditionDataTest, AGetterOfAnotherKindAnswersFalseAndLeavesItsValue)
{
    EditionData o;
    for (const char* p : {"empty", "num", "text", "bytes"}) o.AddEntry(String(p));
    o.SetEntryValueAsInt32(String("num"), 9);
    o.SetEntryValueAsString(String("text"), String("hello"));
    o.SetEntryValueAsArrayOfUInt8(String("bytes"), ArrayOf<uint8>({1, 2, 3}));

    // What each getter should answer for one entry. The number getter asks for a uint32 although
    // "num" was set as an int32, since number types convert between each other; arrays need the
    // exact element type.
    struct Case
    {
        const char* pEntry;
        bool bNumber, bText, bBytes, bWords;
    };
    const Case aCases[] = {
        {"empty", false, false, false, false},
        {"num", true, false, false, false},
        {"text", false, true, false, false},
        // An array of one element type is not read as another.
        {"bytes", false, false, true, false},
        {"missing", false, false, false, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pEntry);
        const String sName(c.pEntry);
        // The outputs start with values no entry holds, so a getter that fails but still writes,
        // or empties its output, is caught.
        uint32 iNumber = 77;
        String sText("kept");
        Array<uint8> aBytes = ArrayOf<uint8>({42});
        Array<uint32> aWords = ArrayOf<uint32>({42});
        EXPECT_EQ(c.bNumber, o.GetEntryValueAsUInt32(sName, iNumber));
        EXPECT_EQ(c.bText, o.GetEntryValueAsString(sName, sText));
        EXPECT_EQ(c.bBytes, o.GetEntryValueAsArrayOfUInt8(sName, aBytes));
        EXPECT_EQ(c.bWords, o.GetEntryValueAsArrayOfUInt32(sName, aWords));
        if (!c.bNumber)
        {
            EXPECT_EQ(77u, iNumber);
        }
        if (!c.bText)
        {
            EXPECT_STREQ("kept", sText.GetBuffer());
        }
        if (!c.bBytes)
        {
            EXPECT_EQ(1u, aBytes.GetCount());
        }
        // Checked without a condition because no entry holds an array of uint32, so this getter
        // has to fail in every case.
        EXPECT_EQ(1u, aWords.GetCount());
        EXPECT_EQ(42u, aWords[0]);
    }
}

TEST_F(EditionDataTest, DamagedFilesFailAtOnceAndKeepTheEntriesBefore)
{
    QelTest::MemoryCheck oCheck;
    {
        // One whole entry placed before the damage in several cases. It shows that entries read
        // before the fault stay in the table although Load() answers false.
        const std::string sGood = EdfBytes().Section([](EdfBytes& b) { b.Str("ok").U8(2).U8(1); }).s;
        struct Case
        {
            const char* pWhat;
            std::string sBytes;
            uint32 iEntriesKept;
        };
        // Each case promises more than the file holds or breaks the header. The cut section claims
        // 20 bytes where 8 are left (4 + 3 + 1), and the array claims 1000 elements with 4 bytes
        // behind it. In the count case the 20 bytes are the header (8), the count (4) and two zero
        // words (8). Header faults keep nothing, since no entry has been reached.
        const Case aCases[] = {
            {"a section cut by the end of the file",
             EdfBytes().Header().U32(2).Raw(sGood).U32(20).Str("cut").U8(4).s, 1},
            {"an entry count of 2^32-1 in 20 bytes", EdfBytes().Header().U32(0xFFFFFFFFu).U32(0).U32(0).s, 0},
            {"an array count past the end",
             EdfBytes().Header().U32(2).Raw(sGood).Section([](EdfBytes& b) { b.Str("a").U8(19).U32(1000).U32(1); }).s,
             1},
            {"a string longer than its section",
             EdfBytes().Header().U32(2).Raw(sGood).Section([](EdfBytes& b) { b.Str("s").U8(1).U32(99).Raw("ab"); }).s,
             1},
            {"a name longer than its section",
             EdfBytes().Header().U32(2).Raw(sGood).Section([](EdfBytes& b) { b.U32(0x7FFFFFFF).Raw("x"); }).s, 1},
            {"a magic of length 4", EdfBytes().Str("NcXX").U8(1).U32(0).s, 0},
            {"an unknown magic", EdfBytes().Str("Abc").U8(1).U32(0).s, 0},
            {"an empty file", std::string(), 0},
        };
        for (const Case& c : aCases)
        {
            SCOPED_TRACE(c.pWhat);
            EditionData o;
            // This entry must be gone afterwards: the expected counts leave it out, so even a load
            // that fails at the header drops what the table held before.
            o.AddEntry(String("old"));
            EXPECT_FALSE(LoadFile(o, "bad.edf", c.sBytes));
            EXPECT_EQ(c.iEntriesKept, o.GetEntryCount());
            if (c.iEntriesKept)
            {
                EXPECT_NE(nullptr, o.GetEntry(String("ok")));
            }
        }
    }
    oCheck.Expect();
}

TEST_F(EditionDataTest, ASaveThatCannotBeWrittenFailsAndStaysModified)
{
    EditionData o;
    o.AddEntry(String("x"));
    ASSERT_TRUE(o.IsModified());
    // A folder stands where the file would go.
    oTree.MakeFolder("taken.edf/inner");
    EXPECT_FALSE(SaveFile(o, "taken.edf"));
    // The flag falls only when a save succeeds, so the change still counts as unsaved and can be
    // saved again.
    EXPECT_TRUE(o.IsModified());
}

//------------------------------------------------------------------------------
// Resources keep their side file in editor mode only
//------------------------------------------------------------------------------
TEST(EditionDataResources, AnAIModelInEditorModeSavesRemovesAndLoadsItsSideFile)
{
    QelTest::TempTree oTree;
    QelTest::LogCapture oLog;
    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModeEditor));
    // Points the kernel at the temporary tree; the side file is then expected under it at the
    // relative path below.
    pKernel->SetWorkPath(String((oTree.Path() + "/").c_str()));
    oTree.MakeFolder("Resources/AIModels");
    oTree.MakeFolder("Resources/Scripts");
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    const char* const pSideFile = "Resources/AIModels/Edited.edf";
    {
        AIModel* p = static_cast<AIModel*>(
            pFactory->CreatePersistantResource(Resource::kTypeAIModel, String("Edited")));
        ASSERT_NE(nullptr, p);
        EditionData* pData = p->GetEditionData();
        // In editor mode a newly created model already has a table, before any side file exists.
        ASSERT_NE(nullptr, pData);
        ASSERT_TRUE(pData->AddEntry(String("note")));
        ASSERT_TRUE(pData->SetEntryValueAsString(String("note"), String("keep me")));
        // Saving the model also writes its table; the test does not save the table itself.
        ASSERT_TRUE(p->Save());
        EXPECT_TRUE(oTree.Exists(pSideFile));
        // Gives up this block's reference before the next block asks for the model by name.
        p->Release();
    }
    {
        AIModel* p = static_cast<AIModel*>(pFactory->GetResource(Resource::kTypeAIModel, String("Edited")));
        ASSERT_NE(nullptr, p);
        String s;
        EXPECT_TRUE(p->GetEditionData()->GetEntryValueAsString(String("note"), s));
        EXPECT_STREQ("keep me", s.GetBuffer());
        p->GetEditionData()->RemoveAllEntries();
        // The same call that wrote the file now deletes it, because the table has no entries left.
        // Emptying the table alone does not touch the disk.
        ASSERT_TRUE(p->Save());
        EXPECT_FALSE(oTree.Exists(pSideFile)) << "an emptied table removes its file";
        p->Release();
    }
    // This test has no fixture to stop the kernel, which is one shared instance, so it does so
    // itself, after both references are released.
    pKernel->Shutdown();
}

namespace
{
// Adds nothing to its base; it gives the test below a suite name of its own while using the base's
// kernel set-up.
class EditionDataTexture : public QelTest::TextureKernelTest
{
};
} // namespace

TEST_F(EditionDataTexture, InPlayerModeATexturesSideFileIsNeitherReadNorRemoved)
{
    // 4 by 4 pixels of three bytes, 48 in all, each 128.
    const QelTest::Bytes aPixels(4 * 4 * 3, 128);
    WriteFile("Resources/Textures/Grey.tga", QelTest::MakeTGA(4, 4, 3, aPixels, 2, false));
    // A well-formed file with no entries, so damage cannot be why it is not loaded. An emptied
    // table is also what makes an editor-mode save delete the file, so this is the content most
    // likely to be removed.
    const std::string sSide = EdfBytes().Header().U32(0).s;
    oTree.Write("Resources/Textures/Grey.edf", sSide);
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXTexture* p = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, String("Grey")));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(nullptr, p->GetEditionData());
    // An explicit load or save is refused too, not just the automatic load along with the texture.
    EXPECT_EQ(nullptr, p->LoadEditionData());
    EXPECT_FALSE(p->SaveEditionData());
    // Comparing the content shows that the file is still there and also that it was not rewritten.
    EXPECT_EQ(sSide, oTree.Read("Resources/Textures/Grey.edf"));
    p->Release();
}
