/*
 * Drives the resource factory of a started kernel through lookups, file copies, background loads,
 * its type tables and the final release, and checks what it lists, logs and reports to the host.
 * The fixture writes small files under a scratch work path and asks the factory for them by type
 * and name. Named resources live in one table per type, temporary ones in lists beside them. A
 * lookup gives the caller a reference to release, a search gives none, and the last release takes
 * a resource off its list. TestResource's shared counters record loads and destructions, and the
 * log is cleared before steps whose messages are checked.
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;
using QelTest::ResourceKernelTest;
using QelTest::TestResource;

namespace
{

class ResourceFactoryTest : public ResourceKernelTest
{
protected:
    // A file of the test kind under the work path.
    void WriteResource(const std::string& sName, const std::string& sText)
    {
        // Folder and extension must be those the factory keeps for type 24, the test kind;
        // otherwise a lookup by bare name would not find the file.
        oTree.Write("Resources/PixelMaps/" + sName + ".pmp", FileBytes(sText));
    }

    // The result carries a reference that the test has to release. A failed lookup comes through
    // the cast as null, so callers assert on it first.
    TestResource* Get(const char* pName)
    {
        return static_cast<TestResource*>(Factory()->GetResource(TestResource::kType, String(pName)));
    }
};

// Type, name and user data of each host callback call.
struct HostCall
{
    Resource::Type eType;
    std::string sName;
    // Kept so that a test can check that the callback received the very pointer it was registered
    // with.
    void* pUserData;
};

// The user data is the vector to append to, so one function serves both the loaded and the
// unloaded callback. The name is copied into a string of its own, which stays readable after the
// resource is gone.
void RecordCall(Resource::Type eType, const String& sName, void* pUserData)
{
    static_cast<std::vector<HostCall>*>(pUserData)->push_back({eType, sName.GetBuffer(), pUserData});
}

} // namespace

//------------------------------------------------------------------------------
// Sharing and loading
//------------------------------------------------------------------------------
TEST_F(ResourceFactoryTest, TwoLookupsOfOneNameShareOneObjectLoadedOnce)
{
    WriteResource("shared", "one copy");
    TestResource* pFirst = Get("shared");
    ASSERT_NE(nullptr, pFirst) << oLog.Problems();
    TestResource* pSecond = Get("shared");
    EXPECT_EQ(pFirst, pSecond);
    // One reference per lookup: the first loads the file and the second finds the object in the
    // table, so the count is 2 after a single load.
    EXPECT_EQ(2, pFirst->GetRefCount());
    EXPECT_EQ(1, TestResource::GetCounters().iLoads);
    EXPECT_EQ("one copy", pFirst->sText);
    EXPECT_EQ(pFirst, Factory()->SearchResource(TestResource::kType, String("shared")));
    EXPECT_EQ(2, pFirst->GetRefCount()) << "searching adds no reference";

    pSecond->Release();
    pFirst->Release();
    // The count went 2, 1, 0, and the object was destroyed once, at the second release.
    EXPECT_EQ(1, TestResource::GetCounters().iDestroyed);
    EXPECT_EQ(0u, Factory()->GetPersistantResourceCount(TestResource::kType)) << "it left the table itself";
    EXPECT_EQ(nullptr, Factory()->SearchResource(TestResource::kType, String("shared")));
}

TEST_F(ResourceFactoryTest, LoadsFromAPackWithThePackNamePushedWhileLoading)
{
    oTree.MakeFolder("build");
    const std::string sPack = QelTest::BuildTestPack(
        oTree.Path("build"), "content",
        {{"Resources/PixelMaps/main.pmp", {FileBytes("in main"), false}},
         {"ExtraPack/Resources/PixelMaps/extra.pmp", {FileBytes("in extra pack"), true}}});
    ASSERT_NE("", sPack);
    ASSERT_NE(nullptr, QelTest::MountTestPack(*Kernel::GetInstance()->GetFileManager(), sPack));

    struct Case
    {
        const char* pName;
        const char* pText;
        const char* pPackName;
    };
    // The part of the name before the last slash becomes the pack name and goes in front of the
    // resource folder: "ExtraPack/extra" is read from "ExtraPack/Resources/PixelMaps/extra.pmp". A
    // bare name loads with an empty pack name.
    const Case aCases[] = {
        {"main", "in main", ""},
        {"ExtraPack/extra", "in extra pack", "ExtraPack/"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        TestResource* p = Get(c.pName);
        ASSERT_NE(nullptr, p) << oLog.Problems();
        EXPECT_EQ(c.pText, p->sText);
        EXPECT_EQ(c.pPackName, p->sPackNameWhileLoading);
        EXPECT_STREQ("", Kernel::GetInstance()->GetPackName().GetBuffer()) << "popped after the load";
        // The object is listed under its full name, so the same lookup finds it again although the
        // pack name was popped. That makes two references, hence the two releases.
        EXPECT_EQ(p, Get(c.pName));
        p->Release();
        p->Release();
    }
    EXPECT_FALSE(oTree.Exists("Resources")) << "nothing came from the disk";
}

TEST_F(ResourceFactoryTest, FailedLookupsLoadNothingAndLeaveNothingListed)
{
    // The file exists, so the cases that ask for "there" fail for the reason they name and not for
    // want of a file.
    WriteResource("there", "x");
    std::vector<HostCall> aUnloaded;
    Factory()->SetResourceUnloadedCallback(RecordCall, &aUnloaded);
    struct Case
    {
        const char* pWhat;
        Resource::Type eType;
        const char* pName;
        bool bFailLoads;
        bool bWillShutdown;
        std::vector<std::string> aWarnings;
        // Load attempts expected: 1 where the lookup gets as far as making an object and trying
        // its file, 0 where it is turned down earlier.
        int iLoads;
    };
    // The stopping case has to stay last: nothing in the loop takes SetWillShutdown back, so a
    // case after it would be refused for that reason instead of its own. 25 is the first value
    // past the types, while 6 lies inside the range but has nothing to create.
    const Case aCases[] = {
        {"empty name", TestResource::kType, "", false, false, {"Bad resource file name"}, 0},
        {"type 0",
         Resource::kTypeNone,
         "there",
         false,
         false,
         {"Could not load resource : unknown file extension", "Cannot load Resource 'there'"},
         0},
        {"type 6",
         (Resource::Type)6,
         "there",
         false,
         false,
         {"Cannot allocate memory for a resource", "Cannot load Resource 'there'"},
         0},
        {"beyond the types",
         (Resource::Type)25,
         "there",
         false,
         false,
         {"Cannot allocate memory for a resource", "Cannot load Resource 'there'"},
         0},
        {"missing file", TestResource::kType, "absent", false, false, {"Cannot load Resource 'absent'"}, 1},
        {"failed load", TestResource::kType, "there", true, false, {"Cannot load Resource 'there'"}, 1},
        {"engine stopping",
         TestResource::kType,
         "there",
         false,
         true,
         {"Cancelled resource loading because engine will shutdown", "Cannot load Resource 'there'"},
         0},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The counters are shared by all test resources, so each case starts from fresh ones. The
        // reset also clears bFailLoads, which is why the flag is set after it.
        TestResource::GetCounters() = TestResource::Counters();
        TestResource::GetCounters().bFailLoads = c.bFailLoads;
        if (c.bWillShutdown) Kernel::GetInstance()->SetWillShutdown();
        // Without this, a warning of an earlier case could satisfy the check below, since several
        // cases share the same texts.
        oLog.Clear();
        EXPECT_EQ(nullptr, Factory()->GetResource(c.eType, String(c.pName)));
        for (const std::string& s : c.aWarnings)
            EXPECT_TRUE(oLog.Has('W', s)) << s << "\n" << oLog.Problems();
        EXPECT_EQ(c.iLoads, TestResource::GetCounters().iLoads);
        EXPECT_EQ(c.iLoads, TestResource::GetCounters().iDestroyed) << "a failed load releases what it made";
        // Each table is checked, not just the one asked for, so an entry left under a wrong type
        // shows up too.
        for (uint32 i = 0; i < Resource::kTypeCount; i++)
            EXPECT_EQ(0u, Factory()->GetPersistantResourceCount((Resource::Type)i));
        // A failed load has to pop the pack name just as a good one does; a name left behind would
        // change the path of the next lookup.
        EXPECT_STREQ("", Kernel::GetInstance()->GetPackName().GetBuffer());
    }
    EXPECT_TRUE(aUnloaded.empty()) << "nothing was loaded, so nothing is reported unloaded";
}

TEST_F(ResourceFactoryTest, HostHearsOfLoadsAndUnloadsOfListedResources)
{
    WriteResource("heard", "x");
    std::vector<HostCall> aLoaded, aUnloaded;
    Factory()->SetResourceLoadedCallback(RecordCall, &aLoaded);
    Factory()->SetResourceUnloadedCallback(RecordCall, &aUnloaded);
    TestResource* p = Get("heard");
    ASSERT_NE(nullptr, p);
    // The call has already arrived when the lookup returns, so the host is told within GetResource
    // and not by a later step.
    ASSERT_EQ(1u, aLoaded.size());
    EXPECT_EQ(TestResource::kType, aLoaded[0].eType);
    EXPECT_EQ("heard", aLoaded[0].sName);
    // Both callbacks use the same function, so the user data is what keeps loads and unloads
    // apart.
    EXPECT_EQ(&aLoaded, aLoaded[0].pUserData);
    EXPECT_TRUE(aUnloaded.empty());
    p->Release();
    // The report comes with the release of the last reference, and the resource still has its name
    // at that moment.
    ASSERT_EQ(1u, aUnloaded.size());
    EXPECT_EQ("heard", aUnloaded[0].sName);

    // Temporary resources are never reported.
    Resource* pTemporary = Factory()->CreateTemporaryResource(TestResource::kType);
    pTemporary->Release();
    EXPECT_EQ(1u, aUnloaded.size());
}

TEST_F(ResourceFactoryTest, ASecondResourceOfAListedNameStaysOutsideTheTable)
{
    Resource* pListed = Factory()->CreatePersistantResource(TestResource::kType, String("twin"));
    // No file is needed to create a resource this way. The repeated name is no failure: the caller
    // gets a second, working object, but the table keeps the one that came first.
    Resource* pTwin = Factory()->CreatePersistantResource(TestResource::kType, String("twin"));
    ASSERT_NE(nullptr, pListed);
    ASSERT_NE(nullptr, pTwin);
    EXPECT_EQ(1u, Factory()->GetPersistantResourceCount(TestResource::kType));
    EXPECT_EQ(pListed, Factory()->SearchResource(TestResource::kType, String("twin")));
    // Destroying the one outside the table leaves the listed one listed.
    pTwin->Release();
    EXPECT_EQ(pListed, Factory()->SearchResource(TestResource::kType, String("twin")));
    pListed->Release();
    EXPECT_EQ(0u, Factory()->GetPersistantResourceCount(TestResource::kType));
}

TEST_F(ResourceFactoryTest, TemporaryResourcesAreListedByTypeAndFoundByName)
{
    Resource* pTemporary = Factory()->CreateTemporaryResource(TestResource::kType);
    ASSERT_NE(nullptr, pTemporary);
    EXPECT_STREQ("Temporary resource", pTemporary->GetName().GetBuffer());
    EXPECT_FALSE(pTemporary->HasFlags(Resource::kFlagPersistent));
    EXPECT_EQ(1u, Factory()->GetTemporaryResourceCount(TestResource::kType));
    // Temporary resources start with the same default name, so one has to be renamed before a
    // search can tell it from others.
    pTemporary->SetName(String("scratch"));
    // The temporary lists of every type are searched, whatever the type asked.
    EXPECT_EQ(pTemporary, Factory()->SearchResource(Resource::kTypeMesh, String("scratch")));
    // No mesh file exists here, so the lookup succeeds through the temporary lists alone. The
    // object returned need not be of the type asked for, which matters to callers that cast the
    // result. Like other lookups it adds a reference, hence two releases.
    Resource* pShared = Factory()->GetResource(Resource::kTypeMesh, String("scratch"));
    EXPECT_EQ(pTemporary, pShared);
    pShared->Release();
    pTemporary->Release();
    EXPECT_EQ(0u, Factory()->GetTemporaryResourceCount(TestResource::kType));
    EXPECT_EQ(0u, Factory()->GetPersistantResourceCount(TestResource::kType)) << "never touched a table";
}

TEST_F(ResourceFactoryTest, DuplicatingCopiesTheFileWithoutOverwriting)
{
    oTree.MakeFolder("Resources/PixelMaps");
    WriteResource("source", "original");
    // A copy onto its own name is refused, although the source file is there.
    EXPECT_EQ(nullptr, Factory()->DuplicatePersistantResource(TestResource::kType, String("source"),
                                                              String("source")));

    Resource* pCopy =
        Factory()->DuplicatePersistantResource(TestResource::kType, String("source"), String("copy"));
    ASSERT_NE(nullptr, pCopy) << oLog.Problems();
    // The copy comes back as a loaded resource and not just as a file on disk, and the caller owns
    // its reference.
    EXPECT_EQ("original", static_cast<TestResource*>(pCopy)->sText);
    EXPECT_EQ(FileBytes("original"), oTree.Read("Resources/PixelMaps/copy.pmp"));
    pCopy->Release();

    WriteResource("taken", "kept");
    EXPECT_EQ(nullptr,
              Factory()->DuplicatePersistantResource(TestResource::kType, String("source"), String("taken")));
    // The refusal has to come before anything is written: the bytes of the existing file are
    // unchanged.
    EXPECT_EQ(FileBytes("kept"), oTree.Read("Resources/PixelMaps/taken.pmp"));
    EXPECT_EQ(nullptr,
              Factory()->DuplicatePersistantResource(TestResource::kType, String("absent"), String("other")));
}

//------------------------------------------------------------------------------
// Background loading
//------------------------------------------------------------------------------
TEST_F(ResourceFactoryTest, PendingResourcesAreHeldOnceAndCompletedByTheFlush)
{
    WriteResource("slow", "x");
    WriteResource("quick", "y");
    // A new resource takes its state from this shared flag. Switching it between the two lookups
    // gives one that is still loading and one that is finished, and later changes to the flag do
    // not reach either.
    TestResource::GetCounters().bLoadingDone = false;
    TestResource* pSlow = Get("slow");
    TestResource::GetCounters().bLoadingDone = true;
    TestResource* pQuick = Get("quick");
    ASSERT_NE(nullptr, pSlow);
    ASSERT_NE(nullptr, pQuick);

    Factory()->AddPendingResource(pSlow);
    Factory()->AddPendingResource(pSlow);
    Factory()->AddPendingResource(pQuick);
    // One reference from the lookup and one from the pending list. A second one for the repeated
    // add would never be given back, as the flush releases an entry once.
    EXPECT_EQ(2, pSlow->GetRefCount()) << "added twice, held once";
    EXPECT_EQ(2u, Factory()->GetPendingResourceCount());

    // The flush returns how many resources are still pending: of slow and quick, only slow is
    // left.
    EXPECT_EQ(1u, Factory()->FlushPendingResources());
    EXPECT_EQ(1, pQuick->GetRefCount()) << "a finished resource is released by the flush";
    EXPECT_EQ(2, pSlow->GetRefCount());
    // With no progress in between, another flush changes nothing and reports the same number.
    EXPECT_EQ(1u, Factory()->FlushPendingResources());

    // The caller lets go while the load still runs: the list keeps it alive.
    pSlow->Release();
    EXPECT_EQ(0, TestResource::GetCounters().iDestroyed);
    pSlow->bLoadingDone = true;
    // The list held the last reference, so this flush destroys the resource and pSlow must not be
    // used afterwards.
    EXPECT_EQ(0u, Factory()->FlushPendingResources());
    EXPECT_EQ(1, TestResource::GetCounters().iDestroyed);

    Factory()->AddPendingResource(pQuick);
    Factory()->RemovePendingResource(pQuick);
    // The first removal gives back the list's reference, 2 to 1. If the second one released again,
    // the count would reach 0 and destroy a resource the test still holds.
    Factory()->RemovePendingResource(pQuick);
    EXPECT_EQ(1, pQuick->GetRefCount());
    pQuick->Release();
}

//------------------------------------------------------------------------------
// Types
//------------------------------------------------------------------------------
TEST_F(ResourceFactoryTest, TypeFromExtensionAndFileName)
{
    // Types are compared as plain numbers, so a reordered enumeration fails here. The last five
    // rows show that a three-letter extension which is not known gives 0 without a warning, and
    // that upper case counts as not known.
    const struct
    {
        const char* pExtension;
        uint32 iType;
    } aExtensions[] = {
        {"tga", 1},  {"jpg", 1},  {"dds", 1},  {"ddz", 1},  {"pvr", 1},  {"etc", 1},  {"tpl", 1},
        {"msh", 2},  {"mat", 3},  {"fnt", 4},  {"lua", 5},  {"lub", 5},  {"aim", 8},  {"ani", 9},
        {"anb", 10}, {"ske", 11}, {"snd", 12}, {"mus", 13}, {"par", 14}, {"cur", 15}, {"ogg", 16},
        {"txc", 17}, {"snb", 18}, {"hud", 19}, {"tra", 20}, {"tcm", 21}, {"rmp", 22}, {"hmp", 23},
        {"pmp", 24}, {"TGA", 0},  {"xyz", 0},  {"xxx", 0},  {"scn", 0},  {"zpk", 0},
    };
    for (const auto& c : aExtensions)
    {
        oLog.Clear();
        EXPECT_EQ(c.iType, (uint32)ResourceFactory::GetResourceTypeFromExtension(String(c.pExtension)))
            << c.pExtension;
        EXPECT_EQ("", oLog.Problems()) << c.pExtension;
        // Rows with 0 are left out because the two functions differ on them: "TGA" gives 0 as an
        // extension, but a file name ending in ".TGA" gives 1.
        if (c.iType)
        {
            EXPECT_EQ(c.iType, (uint32)ResourceFactory::GetResourceTypeFromFileName(
                                   String((std::string("a/name.") + c.pExtension).c_str())));
        }
    }

    // A name is well formed when a dot stands fourth from the end with at least one character
    // before it. "photo.jpeg" has a letter in that place, ".tga" has nothing before the dot and
    // "abcdef" has no dot. "x.xyz" passes the format, so it gives 0 silently.
    const struct
    {
        const char* pName;
        uint32 iType;
        const char* pWarning;
    } aNames[] = {
        {"wall.TGA", 1, nullptr},
        {"a.Msh", 2, nullptr},
        {"x.ogg", 16, nullptr},
        {"x.xyz", 0, nullptr},
        {"photo.jpeg", 0, "Invalid file name ( 'photo.jpeg' ) : format must be 'filename.ext'"},
        {".tga", 0, "Invalid file name ( '.tga' ) : format must be 'filename.ext'"},
        {"abcdef", 0, "Invalid file name ( 'abcdef' ) : format must be 'filename.ext'"},
        {"", 0, "Invalid file name ( '' ) : format must be 'filename.ext'"},
    };
    for (const auto& c : aNames)
    {
        oLog.Clear();
        EXPECT_EQ(c.iType, (uint32)ResourceFactory::GetResourceTypeFromFileName(String(c.pName))) << c.pName;
        if (c.pWarning)
            EXPECT_TRUE(oLog.Has('W', c.pWarning)) << oLog.Problems();
        else
            EXPECT_EQ("", oLog.Problems());
    }

    // Four, two and no letters: it is the wrong length that draws the warning, not an unknown
    // extension.
    for (const char* p : {"jpeg", "tg", ""})
    {
        oLog.Clear();
        EXPECT_EQ(0u, (uint32)ResourceFactory::GetResourceTypeFromExtension(String(p)));
        EXPECT_TRUE(oLog.Has('W', std::string("Invalid file extension ( '") + p + "' )"));
    }
}

TEST_F(ResourceFactoryTest, FoldersExtensionsPrioritiesAndReferencesPerType)
{
    // One row per type plus one for the first value past the end. In the rows with a named folder
    // of their own the priorities 0 to 21 occur once each: types that can refer to other resources
    // have 0 to 10, the rest 11 to 21. A new type has to fit into both columns.
    const struct
    {
        const char* pFolder;
        const char* pExtensions;
        uint32 iPriority;
        bool bReferences;
    } aTypes[Resource::kTypeCount + 1] = {
        /*  0 */ {"Unknown/", "xxx", 255, false},
        /*  1 */ {"Textures/", "tga jpg dds ddz pvr etc tpl", 21, false},
        /*  2 */ {"Meshes/", "msh", 4, true},
        /*  3 */ {"Materials/", "mat", 1, true},
        /*  4 */ {"Fonts/", "fnt", 5, true},
        /*  5 */ {"Scripts/", "lua lub", 11, false},
        /*  6 */ {"", "", 255, true},
        /*  7 */ {"", "", 255, true},
        /*  8 */ {"AIModels/", "aim", 8, true},
        /*  9 */ {"AnimClips/", "ani", 12, false},
        /* 10 */ {"AnimBanks/", "anb", 9, true},
        /* 11 */ {"Skeletons/", "ske", 13, false},
        /* 12 */ {"Sounds/", "snd", 19, false},
        /* 13 */ {"Musics/", "mus", 20, false},
        /* 14 */ {"Particles/", "par", 6, true},
        /* 15 */ {"Cursors/", "cur", 14, false},
        /* 16 */ {"Movies/", "ogg", 15, false},
        /* 17 */ {"TextureClips/", "txc", 7, true},
        /* 18 */ {"SoundBanks/", "snb", 10, true},
        /* 19 */ {"HUD/", "hud", 0, true},
        /* 20 */ {"Trails/", "tra", 2, true},
        /* 21 */ {"TextureCubes/", "tcm", 3, true},
        /* 22 */ {"RenderMaps/", "rmp", 16, false},
        /* 23 */ {"HeightMaps/", "hmp", 17, false},
        /* 24 */ {"PixelMaps/", "pmp", 18, false},
        /* 25 */ {"Unknown/", "xxx", 255, true},
    };
    EXPECT_STREQ("Resources/", Factory()->GetResourceDirectory().GetBuffer());
    for (uint32 i = 0; i <= Resource::kTypeCount; i++)
    {
        SCOPED_TRACE(i);
        const Resource::Type e = (Resource::Type)i;
        // Types 6 and 7 count as known here although their folder and extension are empty: asking
        // for them logs no warning, unlike 0 and 25.
        const bool bKnown = i >= 1 && i <= 24;
        oLog.Clear();
        EXPECT_STREQ(aTypes[i].pFolder, Factory()->GetDirectory(e).GetBuffer());
        std::string sExtensions;
        for (uint32 j = 0; j < Factory()->GetExtensionCount(e); j++)
            sExtensions += (j ? " " : "") + std::string(Factory()->GetExtension(e, j).GetBuffer());
        // An unknown type has no extensions to count, so the loop adds nothing. Asking for its
        // first extension directly gives the placeholder "xxx".
        if (!bKnown) sExtensions = Factory()->GetExtension(e).GetBuffer();
        EXPECT_EQ(aTypes[i].pExtensions, sExtensions);
        // The two warnings come from GetDirectory and from the direct GetExtension call. The
        // extension count adds none.
        EXPECT_EQ(bKnown ? 0 : 2, oLog.Count('W', "Unknown resource type"));
        EXPECT_EQ(aTypes[i].iPriority, ResourceFactory::GetResourceTypeLoadingPriority(e));
        // The value past the end is said to have references while type 0 is not, so the two
        // unknown rows do not answer alike.
        EXPECT_EQ(aTypes[i].bReferences, ResourceFactory::CanResourceTypeHaveReferences(e));
        EXPECT_EQ(i == 16, ResourceFactory::CanResourceTypeBeStreamed(e));
    }
    // kTypeAll is no index into the tables and gets the same answers as the value past the end.
    EXPECT_EQ(255u, ResourceFactory::GetResourceTypeLoadingPriority(Resource::kTypeAll));
    EXPECT_TRUE(ResourceFactory::CanResourceTypeHaveReferences(Resource::kTypeAll));
    EXPECT_FALSE(ResourceFactory::CheckFileName(String()));
    // A name without an extension passes: this check turns down an empty name but does not ask for
    // the "filename.ext" form.
    EXPECT_TRUE(ResourceFactory::CheckFileName(String("a")));
}

TEST_F(ResourceFactoryTest, SetDirectoryMovesWhereATypeLoadsFrom)
{
    oTree.Write("Resources/Elsewhere/moved.pmp", FileBytes("moved"));
    // The folder is given relative to "Resources/" and with its closing slash, like the entries in
    // the table above, because the path is put together from these parts.
    Factory()->SetDirectory(TestResource::kType, String("Elsewhere/"));
    TestResource* p = Get("moved");
    ASSERT_NE(nullptr, p) << oLog.Problems();
    EXPECT_EQ("moved", p->sText);
    p->Release();

    oLog.Clear();
    Factory()->SetDirectory(Resource::kTypeNone, String("Nowhere/"));
    Factory()->SetDirectory((Resource::Type)25, String("Nowhere/"));
    // This is counted before the next line, since GetDirectory logs the same warning for an
    // unknown type and would make it three.
    EXPECT_EQ(2, oLog.Count('W', "Unknown resource type"));
    EXPECT_STREQ("Unknown/", Factory()->GetDirectory(Resource::kTypeNone).GetBuffer());
}

//------------------------------------------------------------------------------
// The end
//------------------------------------------------------------------------------
TEST_F(ResourceFactoryTest, ContentReportListsTemporaryThenPersistentResourcesPerType)
{
    oLog.Clear();
    Factory()->DumpContent();
    const std::string sSeparator = "==========================";
    // An empty factory still prints its heading and the closing line. The whole log is compared,
    // so any additional message would fail the test too.
    std::vector<std::string> aExpected = {sSeparator, "Dumping Resource Factory :", sSeparator, sSeparator};
    std::vector<std::string> aMessages;
    for (const auto& o : oLog.Lines()) aMessages.push_back(o.sText);
    EXPECT_EQ(aExpected, aMessages);

    WriteResource("listed", "x");
    ASSERT_NE(nullptr, Factory()->CreateTemporaryResource(TestResource::kType));
    Resource* pUnnamed = Factory()->CreateTemporaryResource(TestResource::kType);
    // An empty name is not the default name: the report shows this one as 'Unknown' and the other
    // as 'Temporary resource'.
    pUnnamed->SetName(String());
    Resource* pListed = Factory()->GetResource(TestResource::kType, String("listed"));
    Resource* pAIModel = Factory()->CreatePersistantResource(Resource::kTypeAIModel, String("brain"));
    ASSERT_NE(nullptr, pListed);
    ASSERT_NE(nullptr, pAIModel);
    // A second reference makes the count in the report differ from 1, and lets this resource
    // outlive the release of the lists below.
    pListed->AddRef();
    oLog.Clear();
    Factory()->DumpContent();
    aMessages.clear();
    for (const auto& o : oLog.Lines())
    {
        EXPECT_EQ(1, o.iCategory);
        aMessages.push_back(o.sText);
    }
    // Types come in rising order, 8 before 24, and within type 24 the temporary resources stand
    // before the listed one. The index runs on across types and kinds instead of starting again.
    // The references shown are those held by others; the report adds none.
    aExpected = {sSeparator,
                 "Dumping Resource Factory :",
                 sSeparator,
                 "    [000] 'brain' (type: P, cat: 8, ref: 1)",
                 "    [001] 'Temporary resource' (type: T, cat: 24, ref: 1)",
                 "    [002] 'Unknown' (type: T, cat: 24, ref: 1)",
                 "    [003] 'listed' (type: P, cat: 24, ref: 2)",
                 sSeparator};
    EXPECT_EQ(aExpected, aMessages);

    // Released once each; what others still hold outlives the lists.
    Factory()->ReleaseAllResources();
    // Both temporary resources went from 1 to 0. "listed" went from 2 to 1 and lives on, and
    // "brain" is no TestResource, so these counters do not see it.
    EXPECT_EQ(2, TestResource::GetCounters().iDestroyed);
    EXPECT_EQ(1, pListed->GetRefCount());
    EXPECT_EQ(0u, Factory()->GetTemporaryResourceCount(TestResource::kType));
    EXPECT_EQ(0u, Factory()->GetPersistantResourceCount(TestResource::kType));
    EXPECT_EQ(0u, Factory()->GetPersistantResourceCount(Resource::kTypeAIModel));
    // The resource is already off its table, so its last release has to manage without an entry to
    // remove.
    pListed->Release();
    EXPECT_EQ(3, TestResource::GetCounters().iDestroyed);
}

TEST_F(ResourceFactoryTest, ReleasingAllCopesWithResourcesThatReleaseEachOther)
{
    struct Chained : TestResource
    {
        Resource* pHeld = nullptr;
        // Destroying one resource releases another, so a single release during the factory's walk
        // can take two entries off the list.
        ~Chained() override
        {
            if (pHeld) pHeld->Release();
        }
        static Resource* Create()
        {
            Chained* p = nullptr;
            QEL_ALLOC(p, true, 0);
            return p;
        }
        // The count drops first, and reaching 0 runs the destructor above, which may release the
        // held resource before this call returns. That nesting is what the walk has to survive.
        void Release() override
        {
            if (--iRefCount > 0) return;
            Chained* pThis = this;
            Memory::Free(pThis);
        }
    };
    // This has to come before the resources are made: it lets both kinds of creation build Chained
    // objects, without which the casts below would be wrong.
    ResourceFactoryTestAccess::SetCreateFunction(*Factory(), TestResource::kType, Chained::Create);
    // In each list, in list (and name) order:
    //   0 holds the only reference to 1, which goes with it before its turn;
    //   3 holds a reference to 2, whose release leaves it alive, so that 3's
    //   release takes both out of the list in front of the walk;
    //   4 and 5 hold nothing.
    Chained* aLists[2][6];
    for (int i = 0; i < 6; i++)
    {
        aLists[0][i] = static_cast<Chained*>(Factory()->CreateTemporaryResource(TestResource::kType));
        // The names p0 to p5 sort in the order of creation, so the pattern has the same sequence
        // in a table walked by name as in the temporary list.
        aLists[1][i] = static_cast<Chained*>(Factory()->CreatePersistantResource(
            TestResource::kType, String(("p" + std::to_string(i)).c_str())));
    }
    for (Chained** a : aLists)
    {
        // No reference is added here: 0 takes over the one that 1 was created with. If the factory
        // still released 1 on its own, it would touch an object already destroyed.
        a[0]->pHeld = a[1];
        a[3]->pHeld = a[2];
        // 2 now counts two references, its own and the one 3 holds. The walk takes it to 1, and
        // the end of 3 takes it to 0.
        a[2]->AddRef();
    }
    Factory()->ReleaseAllResources();
    // Two lists of six make 12. A lower number would mean that an entry was skipped when its
    // neighbours vanished.
    EXPECT_EQ(12, TestResource::GetCounters().iDestroyed);
}
