/*
 * Checks how a resource turns its type and name into a file path, writes and verifies the shared
 * header, and reports what it refuses. The fixture starts a player-mode kernel over a scratch
 * folder and installs TestResource in the factory; the tests then compare the files on disk and
 * the captured log lines with expected ones. The first test makes the whole round trip, saving one
 * object and loading a second from its file, while later ones call single steps such as
 * OpenForLoadAndCheckHeader directly. The edition data test restarts the kernel in editor mode
 * halfway, so what it does before and after that point runs under different kernels.
 */
#include "EngineCore/LowLevel/Resource/Resource.h"

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;
using QelTest::ResourceKernelTest;
using QelTest::TestResource;

namespace
{

class ResourceTest : public ResourceKernelTest
{
};

// The test kind with a name, made as the factory makes it, unlisted.
TestResource* MakeNamed(const char* pName)
{
    // The downcast holds because StartOn installed TestResource::Create as the factory's create
    // function for this type.
    TestResource* p =
        static_cast<TestResource*>(Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
            TestResource::kType, String(pName), false));
    // An ASSERT macro would not compile in a function that returns a value, so a null still
    // reaches the caller, which has to check it.
    EXPECT_NE(nullptr, p);
    return p;
}

// Any type, for the paths; it loads and saves nothing.
class TypedResource : public Resource
{
public:
    explicit TypedResource(Type e) : Resource(e) {}
    // The objects of this class live on the stack, so releasing one must not free it.
    void Release() override {}
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }
};

} // namespace

//------------------------------------------------------------------------------
// Saving and loading back
//------------------------------------------------------------------------------
TEST_F(ResourceTest, SavesHeaderAndDataUnderItsTypeFolderAndLoadsThemBack)
{
    oTree.MakeFolder("Resources/PixelMaps/Sub");
    struct Case
    {
        const char* pName;
        uint8 iKind;
        const char* pMagic;
        const char* pFile; // under the work path
        // Null skips loading back. Loading would take "Sub" as a pack prefix and look in
        // Sub/Resources/PixelMaps, which is not where saving put the file.
        const char* pLoadName;
    };
    // Kinds 1, 2 and 3 are written as NcP, NcI and NcX. Kind 7 has no magic of its own and is
    // written as NcX, so it comes back as 3.
    const Case aCases[] = {
        {"plain", 3, "NcX", "Resources/PixelMaps/plain.pmp", "plain"},
        {"kindP", 1, "NcP", "Resources/PixelMaps/kindP.pmp", "kindP"},
        {"kindI", 2, "NcI", "Resources/PixelMaps/kindI.pmp", "kindI"},
        {"kindOther", 7, "NcX", "Resources/PixelMaps/kindOther.pmp", "kindOther"},
        // A pack prefix is not split off when saving: it becomes a sub-folder.
        {"Sub/inner", 3, "NcX", "Resources/PixelMaps/Sub/inner.pmp", nullptr},
        // The import marker is not part of the saved name.
        {"@@ImPOrT@@imported", 3, "NcX", "Resources/PixelMaps/imported.pmp", "imported"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        TestResource* p = MakeNamed(c.pName);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(3, p->GetHeaderKind()) << "new resources take the kernel's default kind";
        p->SetHeaderKind(c.iKind);
        p->sText = std::string("data of ") + c.pName;
        EXPECT_TRUE(p->Save()) << oLog.Problems();
        // For "plain" the file is 25 bytes: 4 for the magic's length, 3 of magic, 1 version byte,
        // 4 for the text's length and the 13 characters of "data of plain".
        EXPECT_EQ(FileBytes(p->sText, c.pMagic, 1), oTree.Read(c.pFile));

        if (c.pLoadName)
        {
            // The saved object is unlisted, so the factory has to build another one from the file.
            // Otherwise the checks below would compare an object with itself.
            Resource* pLoaded = Factory()->GetResource(TestResource::kType, String(c.pLoadName));
            ASSERT_NE(nullptr, pLoaded) << oLog.Problems();
            EXPECT_EQ(p->sText, static_cast<TestResource*>(pLoaded)->sText);
            EXPECT_EQ(c.iKind == 7 ? 3 : c.iKind, pLoaded->GetHeaderKind()) << "the kind read replaces it";
            EXPECT_TRUE(pLoaded->HasFlags(Resource::kFlagLoaded | Resource::kFlagPersistent));
            pLoaded->Release();
        }
        // Released only now because its text is the reference for the loaded copy.
        p->Release();
    }
    EXPECT_EQ("", oLog.Problems());
}

TEST_F(ResourceTest, SavingRefusesUnnamedAndUnsavableResources)
{
    oTree.MakeFolder("Resources/PixelMaps");
    // The constructor sets kFlagCanBeSaved, so the missing name is the only ground for refusing
    // this one; the next object has a name but loses the flag.
    TestResource oUnnamed;
    EXPECT_FALSE(oUnnamed.Save());
    EXPECT_TRUE(oLog.Has('W', "Trying to save a resource with no file name"));

    TestResource oFixed;
    oFixed.SetName(String("fixed"));
    oFixed.RemoveFlags(Resource::kFlagCanBeSaved);
    EXPECT_FALSE(oFixed.Save());
    EXPECT_TRUE(oLog.Has('W', "Trying to save a resource that cannot be saved"));
    // The refusal has to come before the file is created, not just before data is written.
    EXPECT_EQ("<missing>", oTree.Read("Resources/PixelMaps/fixed.pmp"));
}

//------------------------------------------------------------------------------
// Paths
//------------------------------------------------------------------------------
TEST_F(ResourceTest, LoadPathSplitsThePackPrefixOffTheName)
{
    const std::string sWork = oTree.Path() + "/";
    struct Case
    {
        Resource::Type eType;
        const char* pName;
        const char* pExtension;
        const char* pFile;
    };
    const Case aCases[] = {
        // The first texture extension unless another is passed.
        {Resource::kTypeTexture, "Pack/wall", nullptr, "Pack/Resources/Textures/wall.tga"},
        {Resource::kTypeTexture, "Pack/wall", "jpg", "Pack/Resources/Textures/wall.jpg"},
        {Resource::kTypeTexture, "A/B/wall", nullptr, "A/B/Resources/Textures/wall.tga"},
        {Resource::kTypeScript, "boot", nullptr, "Resources/Scripts/boot.lua"},
        {Resource::kTypeMovie, "intro", nullptr, "Resources/Movies/intro.ogg"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pFile);
        oTree.Write(c.pFile, "x");
        TypedResource oTyped(c.eType);
        // The split is at the last slash: "A/B/wall" gives the pack "A/B" and the name "wall", and
        // the type's folder goes between them.
        oTyped.SetName(String(c.pName));
        File oFile;
        ASSERT_TRUE(oTyped.OpenForLoad(oFile, true, c.pExtension, false)) << oLog.Problems();
        EXPECT_EQ(sWork + c.pFile, oFile.GetPath().GetBuffer());
        // The one byte written above, which shows that the opened file is the one just made.
        EXPECT_EQ(1u, oFile.GetSize());
        oFile.Close();
    }
}

TEST_F(ResourceTest, LoadFailsOnEmptyNamesMissingAndEmptyFiles)
{
    TestResource o;
    File oFile;
    EXPECT_FALSE(o.OpenForLoad(oFile, true, nullptr, false));
    EXPECT_TRUE(oLog.Has('W', "Trying to load a resource file with an empty name"));

    o.SetName(String("absent"));
    EXPECT_FALSE(o.OpenForLoad(oFile, true, nullptr, false));
    EXPECT_TRUE(oLog.Has('W', "Cannot open resource file '" + oTree.Path() +
                                  "/Resources/PixelMaps/absent.pmp' for load"));

    // Unlike the missing file, this one exists, yet with no bytes in it the open must still fail
    // and leave the File closed.
    oTree.Write("Resources/PixelMaps/empty.pmp", "");
    o.SetName(String("empty"));
    EXPECT_FALSE(o.OpenForLoad(oFile, true, nullptr, false));
    EXPECT_FALSE(oFile.IsOpen());
}

//------------------------------------------------------------------------------
// Header checks
//------------------------------------------------------------------------------
TEST_F(ResourceTest, HeaderCheckAcceptsKnownHeadersAndRefusesDamagedOnes)
{
    // Four length bytes and three magic bytes, so the cut falls just before the version byte.
    const std::string sCut = FileBytes("", "NcX", 1).substr(0, 7);
    struct Case
    {
        const char* pWhat;
        std::string sBytes;
        bool bAccepted;
        uint8 iVersion; // when accepted
        uint8 iKind;    // when accepted
        char cLevel;    // of the refusal, 0: none
        const char* pMessage;
    };
    const std::string sCorrupted = "Trying to load corrupted resource file 'h'";
    const std::string sNewer =
        "Trying to load resource file 'h' which has been saved in a more recent format";
    // Literals with zero bytes are given an explicit length, as the string would otherwise end at
    // the first zero. The long and short magics are complete for the length they declare, 4 + 4 +
    // 1 = 9 and 4 + 2 + 2 = 8 bytes, so the magic is what gets them refused and not a cut file.
    // The message pointers borrow from the two strings above, which must outlive the table.
    const Case aCases[] = {
        {"current", FileBytes("abc", "NcX", 1), true, 1, 3, 0, ""},
        {"older version", FileBytes("abc", "NcP", 0), true, 0, 1, 0, ""},
        {"header only", FileBytes("", "NcI", 1).substr(0, 8), true, 1, 2, 0, ""},
        {"newer version", FileBytes("abc", "NcX", 2), false, 0, 0, 'E', sNewer.c_str()},
        {"bad magic", FileBytes("abc", "NcZ", 1), false, 0, 0, 'W', sCorrupted.c_str()},
        {"long magic", std::string("\x04\0\0\0NcXX\x01", 9), false, 0, 0, 'W', sCorrupted.c_str()},
        {"short magic", std::string("\x02\0\0\0Nc\x01\x01", 8), false, 0, 0, 'W', sCorrupted.c_str()},
        // Past its end a file reads as zeros: a cut header must not pass as version 0.
        {"no version byte", sCut, false, 0, 0, 'E', sCorrupted.c_str()},
        {"two bytes", std::string("\x03\0", 2), false, 0, 0, 'E', sCorrupted.c_str()},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        oTree.Write("Resources/PixelMaps/h.pmp", c.sBytes);
        TestResource o;
        o.SetName(String("h"));
        // No header yields kind 7, so an accepted case can only pass if the check stored the kind
        // it read. The 99 below does the same for the version.
        o.SetHeaderKind(7);
        // Each case expects exactly one line, so those of the previous case must go.
        oLog.Clear();
        File oFile;
        uint8 iVersion = 99;
        // The last argument is the newest version accepted: files of version 0 and 1 pass, one of
        // version 2 is refused.
        EXPECT_EQ(c.bAccepted, o.OpenForLoadAndCheckHeader(oFile, iVersion, 1));
        if (c.bAccepted)
        {
            EXPECT_EQ(c.iVersion, iVersion);
            EXPECT_EQ(c.iKind, o.GetHeaderKind());
            EXPECT_EQ(8u, oFile.GetCursor()) << "the type's data follows at offset 8";
            EXPECT_EQ("", oLog.Problems());
        }
        else
        {
            EXPECT_FALSE(oFile.IsOpen());
            EXPECT_EQ(1, oLog.Count(c.cLevel, c.pMessage)) << oLog.Problems();
        }
        oFile.Close();
    }
}

TEST_F(ResourceTest, FileVersionsOfTheVersionedTypes)
{
    // Indexed by type number. An entry of 0 does not by itself mean unversioned: type 23 is
    // versioned and its version is 0, hence the second table. A type added at the end without
    // entries here is expected to be unversioned, since missing initializers become 0 and false.
    const uint8 aVersions[Resource::kTypeCount] = {0, 0, 9, 20, 3, 0, 0,  0, 9, 5, 2, 3, 0,
                                                   0, 8, 0, 0,  2, 2, 12, 1, 1, 1, 0, 1};
    const bool aVersioned[Resource::kTypeCount] = {
        false, false, true,  true,  true, false, false, false, true, true, true, true, false,
        false, true,  false, false, true, true,  true,  true,  true, true, true, true};
    for (uint32 i = 0; i < Resource::kTypeCount; i++)
    {
        // A value found nowhere in the table, to show that an unversioned type leaves the output
        // untouched.
        uint8 iVersion = 77;
        EXPECT_EQ(aVersioned[i], Resource::GetFileVersion((Resource::Type)i, iVersion)) << i;
        EXPECT_EQ(aVersioned[i] ? aVersions[i] : 77, iVersion) << i;
    }
}

//------------------------------------------------------------------------------
// Flags and names
//------------------------------------------------------------------------------
TEST_F(ResourceTest, ModifiedFlagTellsTheHostOnlyWhenSet)
{
    struct Heard
    {
        int iCalls = 0;
        Resource::Type eType = Resource::kTypeNone;
        std::string sName;
    } oHeard;
    // The lambda captures nothing, so its results travel through the user pointer, which must be
    // the address of a Heard.
    Factory()->SetResourceModifiedCallback(
        [](Resource::Type e, const String& s, void* p)
        {
            Heard* pHeard = static_cast<Heard*>(p);
            pHeard->iCalls++;
            pHeard->eType = e;
            pHeard->sName = s.GetBuffer();
        },
        &oHeard);
    TestResource o;
    o.SetName(String("m"));
    EXPECT_FALSE(o.HasBeenModified());
    o.SetModified(true);
    EXPECT_TRUE(o.HasBeenModified());
    EXPECT_EQ(1, oHeard.iCalls);
    EXPECT_EQ(TestResource::kType, oHeard.eType);
    EXPECT_EQ("m", oHeard.sName);
    // Clearing the flag must not call the host, so the count below stays at 1.
    o.SetModified(false);
    EXPECT_FALSE(o.HasBeenModified());
    EXPECT_EQ(1, oHeard.iCalls);
}

TEST_F(ResourceTest, NameForSaveDropsOnlyALeadingImportMarker)
{
    // The marker counts only when whole and at the very start: alone it leaves an empty name, and
    // in mid-name or without its closing "@@" it is kept as ordinary text.
    const char* const aCases[][2] = {
        {"@@ImPOrT@@R", "R"},     {"@@ImPOrT@@", ""}, {"x@@ImPOrT@@R", "x@@ImPOrT@@R"},
        {"@@ImPOrT", "@@ImPOrT"}, {"plain", "plain"},
    };
    for (const auto& c : aCases)
    {
        TestResource o;
        o.SetName(String(c[0]));
        EXPECT_STREQ(c[1], o.GetNameForSave().GetBuffer()) << c[0];
    }
}

//------------------------------------------------------------------------------
// Edition data
//------------------------------------------------------------------------------
TEST_F(ResourceTest, EditionDataExistsInEditorModeOnlyAndAnEmptyOneRemovesItsFile)
{
    {
        // Still the fixture's player-mode kernel. The inner block destroys this object before that
        // kernel is shut down.
        TestResource o;
        o.SetName(String("R"));
        EXPECT_EQ(nullptr, o.GetEditionData());
        EXPECT_FALSE(o.SaveEditionData());
        EXPECT_EQ(nullptr, o.LoadEditionData());
    }

    Kernel::GetInstance()->Shutdown();
    // The mode is an argument of Init, so changing it takes a shutdown and a new start, after
    // which StartOn must set the work path and the test kind again. TearDown stops this second
    // kernel.
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModeEditor));
    StartOn();
    oTree.Write("Resources/PixelMaps/R.edf", "old");
    TestResource o;
    // The marker is dropped from the edition file's name too, so this resource owns the R.edf
    // written above.
    o.SetName(String("@@ImPOrT@@R"));
    ASSERT_NE(nullptr, o.GetEditionData());
    EXPECT_FALSE(o.GetEditionData()->HasEntries());
    // With no entries to store, saving succeeds by deleting the old file instead of writing an
    // empty one.
    EXPECT_TRUE(o.SaveEditionData());
    EXPECT_FALSE(oTree.Exists("Resources/PixelMaps/R.edf"));
    EXPECT_TRUE(o.SaveEditionData()) << "nothing to remove is a success too";
}
