// Object models and their factory over model files of every version built
// byte by byte in a scratch work path: loading, the rewrite of old files and
// where it may write, magics kept, damaged files, the resource list read
// ahead, references and reloading, clones, integrity and the searches of
// models that hold instances of each other.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// A record of a visible object whose settings differ from a new object's.
RecordBytes Settled(unsigned iVersion)
{
    // The arguments and fields chosen here change the flags, distances, fade time, translation and
    // scale, so a loader that skipped the record would leave a default object that the tests can
    // tell from this one.
    RecordBytes o;
    // This is the version of the object record, which is numbered apart from the model file around
    // it: tests pass 49 for the record in a version 6 file.
    o.iVersion = iVersion;
    o.iFlags = Object::kFlagVisible | Object::kFlagNeverOccluded;
    o.fActivation = 40.0f;
    o.fClipStart = 20.0f;
    o.fClipEnd = 30.0f;
    o.fFadeTime = 1.0f;
    o.aTranslation[1] = 3.0f;
    o.aScale[0] = 2.0f;
    return o;
}

// Fixture that makes a scratch tree the kernel's work path, so that a model name such as "Old" is
// looked up in the Models/Old.mdo that Write put there. Tests release their own models; textures
// made through Texture are left to TearDown.
class ObjectModelTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        Kernel::GetInstance()->SetWorkPath(String((oFiles.oTree.Path() + "/").c_str()));
        oFiles.oTree.MakeFolder("Models");
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        // One resource is made and taken away again so that what the factory sets up on first use
        // is already there when Rebase is called below.
        Resource* pWarm = pFactory->CreatePersistantResource(Resource::kTypeTexture, String("warm"));
        pFactory->RemovePersistantResource(pWarm);
        pWarm->Release();
        {
            // File and name lookups keep what they set up.
            GameLog oQuiet;
            // This look-up has to come before Write makes the file, as it goes through the failing
            // path; the load after it goes through the successful one.
            EXPECT_EQ(nullptr, Models().GetObjectModel(String("Warm")));
            EXPECT_EQ(nullptr, pFactory->GetResource(Resource::kTypeTexture, String("Missing")));
            Write("Warm", ModelFile("NcX", 6, 0, RecordBytes().Bytes()));
            Models().GetObjectModel(String("Warm"))->Release();
        }
        // Comes after all the warm-up look-ups; a step moved below it would count what it sets up
        // against the test.
        oMemory.Rebase();
    }
    void TearDown() override
    {
        // A persistent resource needs both calls, the removal from the factory and the release of
        // the creator's reference, as with the warm-up in SetUp.
        for (Resource* p : aResources)
        {
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        GameTest::TearDown();
    }

    void Write(const std::string& sModel, const std::string& sBytes)
    {
        oFiles.oTree.Write("Models/" + sModel + ".mdo", sBytes);
    }
    std::string Read(const std::string& sModel) { return oFiles.oTree.Read("Models/" + sModel + ".mdo"); }
    // The returned pointer is also kept in aResources, and TearDown releases it, so a test must
    // not release it itself.
    Resource* Texture(const char* pName)
    {
        aResources.push_back(
            Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(Resource::kTypeTexture, String(pName)));
        return aResources.back();
    }
    // The default object as its record in the model's file: without the
    // model's name.
    std::string DefaultRecord(ObjectModel* p)
    {
        Object* pDefault = p->GetDefaultObject();
        // The object saves its model's name when it has one, so the link is cut for the save and
        // put back before returning; the model is left as it was found.
        pDefault->SetModel(nullptr);
        const std::string s = oFiles.Save(*pDefault);
        pDefault->SetModel(p);
        return s;
    }

    RecordFiles oFiles;
    std::vector<Resource*> aResources;
};

TEST_F(ObjectModelTest, FilesOfEachVersionLoadAndTheFirstTwoAreRewritten)
{
    for (const char* pMagic : {"NcP", "NcI", "NcX"})
    {
        for (unsigned iVersion = 1; iVersion <= 7; iVersion++)
        {
            const std::string sWhat = std::string(pMagic) + " version " + std::to_string(iVersion);
            // The record version rises with the file version, from 7 in a version 1 file to 49 in
            // a version 7 file. The model value has four different bytes, so a wrong byte order or
            // a short read would show.
            const std::string sFile = ModelFile(pMagic, iVersion, 0x11223344, Settled(iVersion * 7).Bytes());
            Write("Old", sFile);
            ObjectModel* p = Models().GetObjectModel(String("Old"));
            ASSERT_NE(nullptr, p) << sWhat;
            EXPECT_TRUE(p->IsReady()) << sWhat;
            EXPECT_EQ(0x11223344u, p->GetModelValue()) << sWhat;
            Object* pDefault = p->GetDefaultObject();
            ASSERT_NE(nullptr, pDefault) << sWhat;
            EXPECT_EQ(p, pDefault->GetModel()) << sWhat;
            EXPECT_EQ(0u, pDefault->GetID()) << sWhat;
            EXPECT_EQ((uint32)(Object::kFlagVisible | Object::kFlagNeverOccluded), pDefault->GetFlags()) << sWhat;
            EXPECT_FLOAT_EQ(3.0f, pDefault->GetTransform().GetTranslation(Transform::kSpaceParent).y) << sWhat;
            // Taken before the release, while the default object still exists. It is the record as
            // an object saves it now, which is what a rewritten file must hold, not the version 7
            // or 14 record that was read.
            const std::string sLoaded = DefaultRecord(p);
            p->Release();
            // The check matters for the second half of the loop too: with no model listed, the
            // next request has to read the file and cannot return this one.
            EXPECT_EQ(0u, Models().GetObjectModelCount()) << sWhat << ": the last release takes it away";

            const std::string sNow = Read("Old");
            // Versions 3 to 7 must keep their file byte for byte, including version 7, which is
            // above the version 6 that a save writes.
            if (iVersion > 2)
            {
                EXPECT_EQ(sFile, sNow) << sWhat << ": left as it is";
                continue;
            }
            // Rewritten in version 6 with the same magic; read again, it
            // gives the same default object.
            EXPECT_EQ(ModelFile(pMagic, 6, 0x11223344, sLoaded), sNow) << sWhat;
            p = Models().GetObjectModel(String("Old"));
            ASSERT_NE(nullptr, p) << sWhat;
            EXPECT_EQ(sLoaded, DefaultRecord(p)) << sWhat;
            EXPECT_EQ(sNow, Read("Old")) << sWhat << ": a version 6 file is not rewritten";
            p->Release();
        }
    }
}

TEST_F(ObjectModelTest, ANewModelIsSavedAsNcXAndAReadOneWithItsMagic)
{
    ObjectModel* p = Models().CreateObjectModel(0);
    // The file's path comes from the name, so the name is set before the save; here it gives
    // Models/Fresh.mdo.
    p->SetName(String("Fresh"));
    p->SetModelValue(5);
    ASSERT_TRUE(p->SaveToDisk());
    EXPECT_EQ(ModelFile("NcX", 6, 5, RecordBytes().Bytes()), Read("Fresh"));
    p->Release();

    for (const char* pMagic : {"NcP", "NcI", "NcX"})
    {
        Write("Kept", ModelFile(pMagic, 6, 9, Settled(49).Bytes()));
        ObjectModel* q = Models().GetObjectModel(String("Kept"));
        ASSERT_NE(nullptr, q);
        // Only the value goes from 9 to 10. The expected file is otherwise the one written, so the
        // magic and the whole default object must come through a load and a save unchanged.
        q->SetModelValue(10);
        ASSERT_TRUE(q->SaveToDisk());
        EXPECT_EQ(ModelFile(pMagic, 6, 10, Settled(49).Bytes()), Read("Kept")) << pMagic;
        q->Release();
    }
}

TEST_F(ObjectModelTest, AModelThatCannotBeWrittenWholeLeavesItsFileAsItWas)
{
    // A dynamics body of more geoms than its section can count: the record
    // would be cut short.
    const std::string sOld = ModelFile("NcX", 6, 1, Settled(49).Bytes());
    Write("Body", sOld);
    ObjectModel* p = Models().GetObjectModel(String("Body"));
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->GetDefaultObject()->CreateDYNController());
    DYNController* c = p->GetDefaultObject()->GetDYNController();
    c->CreateCompositeBody();
    // The bound is inclusive, so kMaxSavedGeoms + 1 geoms are added, one more than can be saved.
    // Each addition succeeds; the limit is met only in SaveToDisk.
    for (uint32 i = 0; i <= DYNController::kMaxSavedGeoms; i++)
        ASSERT_TRUE(c->AddCompositeBodySphereGeom(Vector3((float)i, 0, 0), 1.0f));
    // The new value differs from the 1 in the file, so a save that got as far as writing the
    // header would be noticed below.
    p->SetModelValue(2);
    EXPECT_FALSE(p->SaveToDisk());
    EXPECT_EQ(sOld, Read("Body"));
    p->Release();
}

TEST_F(ObjectModelTest, DamagedOrMissingFilesLoadNothing)
{
    const std::string sRecord = Settled(49).Bytes();
    const std::string sGood = ModelFile("NcX", 6, 3, sRecord);
    const std::string sPastTheEnd = "E3 Model 'Damaged': its default object runs past the end of its file";
    struct Case
    {
        // pLine is the log line that the load must give exactly once. In two cases it points into
        // sPastTheEnd, which therefore has to outlive the table.
        const char* pWhat;
        std::string sFile;
        const char* pLine;
    };
    // The cut file loses 10 bytes while its section still states the full length. The next case
    // drops the record and the four bytes before it. The last case has a section that agrees with
    // its 30 bytes, so the file is sound and the fault is met only by the record's reader.
    const Case aCases[] = {
        {"a bad magic", ModelFile("NcQ", 6, 3, sRecord), "W3 Trying to load a model file with a bad magic number"},
        {"a longer magic", ModelFile("NcXX", 6, 3, sRecord), "W3 Trying to load a model file with a bad magic number"},
        {"version 0", Str("NcX") + U32(0) + U8(0) + U8(0) + U16(0) + U32(3) + Section(sRecord),
         "W3 Trying to load a model with an unknown file version number"},
        {"a cut file", sGood.substr(0, sGood.size() - 10), sPastTheEnd.c_str()},
        {"no default object section", sGood.substr(0, sGood.size() - sRecord.size() - 4), sPastTheEnd.c_str()},
        {"a cut record in its section", ModelFile("NcX", 6, 3, sRecord.substr(0, 30)),
         "E3 Object record '' (version 49) ends before its fields"},
    };
    for (const Case& c : aCases)
    {
        Write("Damaged", c.sFile);
        // A new log for each case starts the count of its line at zero.
        GameLog oLog;
        ObjectModel* p = Models().GetObjectModel(String("Damaged"));
        ASSERT_NE(nullptr, p) << c.pWhat << ": a model whose file opened is listed, loaded or not";
        EXPECT_EQ(1, oLog.Count(c.pLine)) << c.pWhat;
        ASSERT_NE(nullptr, p->GetDefaultObject()) << c.pWhat;
        EXPECT_EQ(0u, p->GetDefaultObject()->GetFlags()) << c.pWhat << ": the default object is empty";
        EXPECT_EQ(p, p->GetDefaultObject()->GetModel()) << c.pWhat;
        // The last reference goes here, so the next case, which uses the same name, reads its own
        // file.
        p->Release();
    }

    GameLog oLog;
    EXPECT_EQ(nullptr, Models().GetObjectModel(String("Absent")));
    EXPECT_EQ(1, oLog.Count("W0 Cannot load object model 'Absent'"));
    // The number of lines so far is kept to show that GetObjectModel turns an empty name away
    // silently, while LoadObjectModel, called next, logs a line for it.
    const size_t iLines = oLog.aLines.size();
    EXPECT_EQ(nullptr, Models().GetObjectModel(String()));
    EXPECT_EQ(iLines, oLog.aLines.size()) << "an empty name is not looked for";
    EXPECT_EQ(nullptr, Models().LoadObjectModel(String()));
    EXPECT_EQ(1, oLog.Count("W0 Trying to load a model with an empty name"));
    EXPECT_EQ(0u, Models().GetObjectModelCount());
}

TEST_F(ObjectModelTest, ReferencedResourcesAreReadAheadOnceEach)
{
    // Three entries, each a type byte and a name. An entry is the same as another only if both
    // agree: the second type 1 Wall is dropped, but the type 3 Wall is kept.
    const std::string sTwice = U32(3) + U8(1) + Str("Wall") + U8(1) + Str("Wall") + U8(3) + Str("Wall");
    struct Case
    {
        const char* pWhat;
        std::string sFile;
        // The expected return value: true only if the list grew. A sound list whose one entry is
        // already known gives false, just as an unreadable one does.
        bool bAdded;
        std::vector<std::string> aListed;
    };
    // Each expected list starts with "2 Floor", the entry put in before the call, so a failed read
    // must also leave earlier entries alone. The file with the bad magic carries a sound list, so
    // the magic alone has to stop it.
    const Case aCases[] = {
        {"version 5 lists nothing", ModelFile("NcX", 5, 0, Settled(49).Bytes()), false, {"2 Floor"}},
        {"version 6 lists a resource once", ModelFile("NcI", 6, 0, Settled(49).Bytes(), sTwice), true,
         {"2 Floor", "1 Wall", "3 Wall"}},
        {"one already listed is not listed again", ModelFile("NcP", 6, 0, RecordBytes().Bytes(), U32(1) + U8(2) + Str("Floor")),
         false, {"2 Floor"}},
        {"a count the section cannot hold", ModelFile("NcX", 6, 0, "", U32(0xFFFFFFFF) + "abcd"), false, {"2 Floor"}},
        {"an entry past its section", ModelFile("NcX", 6, 0, "", U32(1) + U8(1) + U32(40) + "Wall"), false,
         {"2 Floor"}},
        {"a bad magic", Str("NcZ") + U32(0) + U8(6) + U8(0) + U16(0) + Section(sTwice), false, {"2 Floor"}},
    };
    for (const Case& c : aCases)
    {
        GameLog oLog;
        oFiles.oTree.Write("ahead", c.sFile);
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("ahead").c_str(), true));
        // The cursor is put at an odd place inside the header. The function has to find the start
        // of the file by itself and then return to 6, on success and on failure.
        oFile.SetCursor(6);
        Array<ResourceRef> aList;
        aList.Add(ResourceRef{Resource::kTypeMesh, String("Floor")});
        EXPECT_EQ(c.bAdded, ObjectModel::ReadReferencedResources(oFile, aList)) << c.pWhat;
        EXPECT_EQ(6u, oFile.GetCursor()) << c.pWhat << ": the cursor is where it was";
        std::vector<std::string> aListed;
        for (uint32 i = 0; i < aList.GetCount(); i++)
            aListed.push_back(std::to_string(aList[i].eType) + " " + aList[i].sName.GetBuffer());
        EXPECT_EQ(c.aListed, aListed) << c.pWhat;
        oFile.Close();
    }
}

TEST_F(ObjectModelTest, ReferencesAndReloads)
{
    Write("Crate", ModelFile("NcX", 6, 1, Settled(49).Bytes()));
    ObjectModel* p = Models().GetObjectModel(String("Crate"));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, p->GetRefCount());
    EXPECT_EQ(p, Models().GetObjectModel(String("Crate")));
    // The second request gives the listed model with one more reference, so two releases are owed
    // for p.
    EXPECT_EQ(2, p->GetRefCount());
    EXPECT_EQ(1u, Models().GetObjectModelCount());

    Write("Crate", ModelFile("NcX", 6, 2, RecordBytes().Bytes()));
    // Reload works in place: p stays valid with its two references, while the value goes from 1 to
    // 2 and the flags of the old default object are gone.
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(2u, p->GetModelValue());
    EXPECT_EQ(0u, p->GetDefaultObject()->GetFlags());

    // Instances refer to the model; it goes with the last of them.
    Object* pInstance = Objects().CreateObject(p, 0);
    EXPECT_EQ(p, pInstance->GetModel());
    // These pay back the two requests. The reference of pInstance is then the only one left, and
    // it keeps the model listed.
    p->Release();
    p->Release();
    EXPECT_EQ(1u, Models().GetObjectModelCount());
    // The file is changed while the model still lives, so the value 3 found later can come only
    // from a new read.
    Write("Crate", ModelFile("NcX", 6, 3, RecordBytes().Bytes()));
    pInstance->Release();
    EXPECT_EQ(0u, Models().GetObjectModelCount());
    p = Models().GetObjectModel(String("Crate"));
    EXPECT_EQ(3u, p->GetModelValue()) << "read again from its file";

    // A clone has the name, the value and a copy of the default object.
    p->GetDefaultObject()->AddFlags(Object::kFlagVisible);
    ObjectModel* pClone = Models().CloneObjectModel(p);
    ASSERT_NE(nullptr, pClone);
    EXPECT_EQ(p->GetName(), pClone->GetName());
    EXPECT_EQ(3u, pClone->GetModelValue());
    EXPECT_TRUE(pClone->IsReady());
    ASSERT_NE(p->GetDefaultObject(), pClone->GetDefaultObject());
    EXPECT_EQ(pClone, pClone->GetDefaultObject()->GetModel());
    EXPECT_EQ((uint32)Object::kFlagVisible, pClone->GetDefaultObject()->GetFlags());
    EXPECT_EQ(nullptr, Models().CloneObjectModel(nullptr));
    {
        GameLog oLog;
        // Both models are named Crate until now. An empty name is dumped as 'Unknown', which tells
        // the clone's line from the first model's.
        pClone->SetName(String());
        Models().DumpContent();
        const std::vector<std::string> aExpected = {
            "M0 ==============================", "M0 Dumping Object Model Factory :",
            "M0 ==============================", "M0     -> 'Crate' (1)",
            "M0     -> 'Unknown' (1)",           "M0 =============================="};
        EXPECT_EQ(aExpected, oLog.aLines);
    }
    pClone->Release();
    p->Release();
}

TEST_F(ObjectModelTest, TheRewriteStaysInsideModels)
{
    oFiles.oTree.MakeFolder("Models/Pack");
    const struct
    {
        const char* pName;
        // Null where the save must be refused. The rule shown is that a name may not start at the
        // root or have ".." as a whole part; "..Dots" and "a..b" merely contain dots and are
        // written.
        const char* pWritten;
    } aCases[] = {
        {"../Evil", nullptr},         {"/tmp/evil", nullptr},           {"Pack/../../Evil", nullptr},
        {"Pack/..", nullptr},         {"Pack/Fine", "Models/Pack/Fine.mdo"}, {"..Dots", "Models/..Dots.mdo"},
        {"a..b", "Models/a..b.mdo"},
    };
    for (const auto& c : aCases)
    {
        GameLog oLog;
        ObjectModel* p = Models().CreateObjectModel(0);
        p->SetName(String(c.pName));
        EXPECT_EQ(c.pWritten != nullptr, p->SaveToDisk()) << c.pName;
        if (c.pWritten)
            EXPECT_NE("<missing>", oFiles.oTree.Read(c.pWritten)) << c.pName;
        else
            EXPECT_EQ(1, oLog.CountContaining("is not written")) << c.pName;
        p->Release();
    }
    // Both "../Evil" and "Pack/../../Evil" would have ended up here, one folder above Models.
    EXPECT_EQ("<missing>", oFiles.oTree.Read("Evil.mdo"));

    // The rewrite of an old file whose name has such a part is refused the
    // same way, and the file stays as it was.
    oFiles.oTree.MakeFolder("Models/Models/Pack");
    // Version 2 makes the load try a rewrite. The name used below leads from Models/Models/Pack up
    // two folders to Models/Evil.mdo, so the folders made above must exist for the path to open.
    // Reading through such a name works; only the write is refused.
    const std::string sOld = ModelFile("NcX", 2, 0, RecordBytes().Bytes());
    Write("Evil", sOld);
    GameLog oLog;
    ObjectModel* p = Models().GetObjectModel(String("Models/Pack/../../Evil"));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, oLog.CountContaining("is not written"));
    EXPECT_EQ(sOld, Read("Evil"));
    p->Release();
}

TEST_F(ObjectModelTest, AModelNeverHoldsAnInstanceOfItself)
{
    ObjectModel* p = NewModel("Loop", Object::kTypeGroup);
    Object* pInner = Objects().CreateObject(Object::kTypeGroup, 0);
    Object* pDeep = Objects().CreateObject(p, 0);
    Object* pNear = Objects().CreateObject(p, 0);
    // The model's group holds pNear directly and pDeep one level down, inside the plain group
    // pInner, so the check has to go through nested groups.
    pInner->GetGroupAttributes()->AddSubObject(pDeep, true, ObjectGroupAttributes::kAppend);
    ObjectGroupAttributes* pGroup = p->GetDefaultObject()->GetGroupAttributes();
    pGroup->AddSubObject(pInner, true, ObjectGroupAttributes::kAppend);
    pGroup->AddSubObject(pNear, true, ObjectGroupAttributes::kAppend);
    // The groups hold their own references, so the three pointers can still be used below.
    for (Object* o : {pInner, pDeep, pNear}) o->Release();

    // With false the check only reports the loop and changes nothing, as the model still set on
    // pDeep shows.
    EXPECT_FALSE(p->CheckIntegrity(false));
    EXPECT_EQ(p, pDeep->GetModel());
    GameLog oLog;
    EXPECT_TRUE(p->CheckIntegrity(true));
    // One line for each instance cut loose, pDeep and pNear.
    EXPECT_EQ(2, oLog.Count("W3 Model 'Loop' had an integrity problem (looping references): fixed."));
    EXPECT_EQ(nullptr, pDeep->GetModel());
    EXPECT_EQ(nullptr, pNear->GetModel());
    // Both instances have given up their references to the model. Had they kept them, the release
    // at the end would not free it, as its own default object would be holding it.
    EXPECT_EQ(1, p->GetRefCount());
    EXPECT_TRUE(p->CheckIntegrity(false));
    p->Release();
}

TEST_F(ObjectModelTest, ModelsHoldingInstancesOfEachOtherAreSearchedOnce)
{
    Resource* pFloor = Texture("Floor");
    Resource* pImported = Texture("@@ImPOrT@@Pack/Wall");
    ObjectModel* pA = NewModel("A", Object::kTypeGroup);
    ObjectModel* pB = NewModel("B", Object::kTypeGroup);
    pA->GetDefaultObject()->AddLinkedResource(pFloor);
    pB->GetDefaultObject()->AddLinkedResource(pImported);
    for (ObjectModel* pHolder : {pA, pB})
    {
        // A gets an instance of B and B an instance of A, so a search that did not remember the
        // models it had seen would go round without end.
        Object* pOther = Objects().CreateObject(pHolder == pA ? pB : pA, 0);
        pHolder->GetDefaultObject()->GetGroupAttributes()->AddSubObject(pOther, true, ObjectGroupAttributes::kAppend);
        pOther->Release();
    }

    Array<ObjectModel*> aModels;
    EXPECT_TRUE(pA->SearchReferencedObjectModels(Object::kTypeAll, aModels));
    ASSERT_EQ(2u, aModels.GetCount());
    // B is met first, inside A; A follows because B holds an instance of it, not because the
    // search began there.
    EXPECT_EQ(pB, aModels[0]);
    EXPECT_EQ(pA, aModels[1]);

    // This local list hides the fixture's aResources, which still holds the two textures for
    // TearDown.
    Array<ResourceRef> aResources;
    EXPECT_TRUE(pA->SearchReferencedResources((Resource::Type)Resource::kTypeAll, aResources, false, false));
    ASSERT_EQ(2u, aResources.GetCount());
    // What the instance of B links to comes before A's own Floor. The search returns the name with
    // its marker; only the save below strips it.
    EXPECT_EQ(String("@@ImPOrT@@Pack/Wall"), aResources[0].sName);
    EXPECT_EQ(String("Floor"), aResources[1].sName);

    // Saved, the list names each once, without the import marker.
    File oFile;
    ASSERT_TRUE(oFile.OpenForSave(oFiles.oTree.Path("out").c_str(), true));
    ASSERT_TRUE(pA->SaveReferencedResources(oFile));
    // The bytes are copied out of the file's stream before Discard gives the file up.
    const std::string sSaved(reinterpret_cast<const char*>(oFile.GetStream().GetData()), oFile.GetStream().GetSize());
    oFile.Discard();
    EXPECT_EQ(Section(U32(2) + U8(1) + Str("Pack/Wall") + U8(1) + Str("Floor")), sSaved);

    // The instances hold the models: the links go before the models do.
    for (ObjectModel* p : {pA, pB}) p->GetDefaultObject()->GetGroupAttributes()->RemoveAllSubObjects(true);
    pA->Release();
    pB->Release();
}

} // namespace
