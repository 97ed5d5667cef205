// Object records built byte by byte: the fields of old versions with their
// conversions, controllers and linked resources, sections the object cannot
// hold, damaged records; the version 49 round trip; the edition section in
// the editor.
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// An AI section of version 3 with one instance of the model whose saved
// values hold one number.
std::string AISection(const std::string& sModel, const std::string& sVariable, float fValue)
{
    // The values block for "nScore" is 1 + (4 + 6) + 1 + 4 = 16 bytes, and Section puts that 16 in
    // front of it. With "Brain" as the model, the whole result is 1 + 1 + 9 + 20 = 31 bytes.
    const std::string sValues = U8(1) + Str(sVariable) + U8(1) + F32(fValue);
    return U8(3) + U8(1) + Str(sModel) + Section(sValues);
}

// The result has no size word of its own, because RecordBytes::Bytes wraps each entry of aSections
// in Section. Adding one here would shift the bank's name by four bytes. For "Effects" the content
// is 11 + 12 = 23 bytes.
std::string SoundSection(const std::string& sBank)
{
    return Str(sBank) + U32(SoundController::kFlagDistanceAttenuation) + F32(4.0f) + F32(0.5f);
}

// An animation section of version 49 on the bank, without object channel.
std::string AnimSection(const std::string& sBank)
{
    return Str(sBank) + Str("") + U32(4) + F32(0.0f) + F32(0.1f) + F32(0.0f) + F32(0.0f);
}

// The fixture owns what the tests create through New and the resources of SetUp, and gives both
// back in TearDown. A test releases only what it makes in another way, such as the models from
// NewModel.
class ObjectRecordTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        // The factory's tables keep their storage once made.
        for (Resource::Type e : {Resource::kTypeAIModel, Resource::kTypeSoundBank, Resource::kTypeTexture,
                                 Resource::kTypeAnimBank})
        {
            // A persistent resource takes two steps to give back: it is removed from the factory,
            // and the reference that creation returned is released. TearDown repeats this pair for
            // the resources the tests use.
            Resource* p = pFactory->CreatePersistantResource(e, String("warm"));
            pFactory->RemovePersistantResource(p);
            p->Release();
        }
        {
            // One load and one failed lookup before Rebase, so that storage made by the first use
            // is not charged to a test. The log lives only in this block, while the object stays
            // in aOwned until TearDown.
            GameLog oQuiet;
            Object* p = New();
            Load(*p, Plain(49).Bytes());
            EXPECT_EQ(nullptr, pFactory->GetResource(Resource::kTypeTexture, String("Missing")));
        }
        // The order counts: the warming up comes before this line, and the resources made after it
        // must all be given back by TearDown.
        oMemory.Rebase();
        pBrain = static_cast<AIModel*>(pFactory->CreatePersistantResource(Resource::kTypeAIModel, String("Brain")));
        // AISection("Brain", "nScore", ...) refers to this model and this variable by name, so
        // both are made before a test loads a record.
        pBrain->GetVariables().Add(String("nScore"), AIVariableTemplate());
        // The tests pick resources by index, so the order is fixed: 0 is "Plain", 1 "Foo", 2 the
        // "Foo" with the import marker, 3 "Effects", 4 "Beats" and 5 the AI model. New entries
        // belong at the end.
        for (const char* pName : {"Plain", "Foo", "@@ImPOrT@@Foo"})
            aResources.push_back(pFactory->CreatePersistantResource(Resource::kTypeTexture, String(pName)));
        aResources.push_back(pFactory->CreatePersistantResource(Resource::kTypeSoundBank, String("Effects")));
        aResources.push_back(pFactory->CreatePersistantResource(Resource::kTypeAnimBank, String("Beats")));
        aResources.push_back(pBrain);
    }
    void TearDown() override
    {
        // Objects go first, since they may still refer to the linked resources, banks and AI model
        // released below. The base class's TearDown comes last because the loop below still needs
        // the kernel's resource factory.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        for (Resource* p : aResources)
        {
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        GameTest::TearDown();
    }

    // The returned pointer is borrowed: the reference sits in aOwned and is dropped in TearDown,
    // so a test that releases the object itself would release it twice.
    Object* New(uint32 iType = 0)
    {
        Object* p = Objects().CreateObject(iType, 0);
        aOwned.push_back(p);
        return p;
    }
    static RecordBytes Plain(unsigned iVersion)
    {
        RecordBytes o;
        o.iVersion = iVersion;
        return o;
    }
    bool Load(Object& o, const std::string& s, uint32_t* pLeft = nullptr) { return oFiles.Load(o, s, pLeft); }
    std::string Save(Object& o, bool* pSaved = nullptr) { return oFiles.Save(o, pSaved); }

    // The record of the round trip: AI and sound controllers, a model, a
    // placement and two linked resources.
    RecordBytes Full()
    {
        RecordBytes o;
        o.iID = 0x1234;
        // Bytes() writes aSections without looking at the flags, so the two must be kept in step
        // by hand: the two controller bits here answer to the two sections below, AI before sound.
        // A bit without its section would make the loader take the linked list for a controller.
        o.iFlags = Object::kFlagVisible | Object::kFlagDistanceClipping | Object::kFlagHasAIController |
                   Object::kFlagHasSoundController | Object::kFlagNotReflected;
        // The values differ from a new object's, so a field that is skipped on load or save shows
        // up in the comparison. The clip end of 45 lies past the start of 30, which keeps the
        // start + 5 correction from changing the record.
        o.fActivation = 80.0f;
        o.fClipStart = 30.0f;
        o.fClipEnd = 45.0f;
        o.fFadeTime = 1.5f;
        o.aTranslation[0] = 1.5f;
        o.aTranslation[2] = -4.0f;
        // 0.6 and 0.8 keep the rotation at unit length, as 0.36 + 0.64 = 1.
        o.aRotation[1] = 0.6f;
        o.aRotation[3] = 0.8f;
        o.aScale[1] = 2.0f;
        o.aShear[0] = 0.25f;
        o.sModel = "Ship";
        o.aSections = {AISection("Brain", "nScore", 12.5f), SoundSection("Effects")};
        o.aLinked = {{Resource::kTypeTexture, "Plain"}, {Resource::kTypeTexture, "Foo"}};
        return o;
    }

    QelTest::Records::RecordFiles oFiles;
    // An alias for the last entry of aResources, which holds the reference; it is not released
    // through this pointer.
    AIModel* pBrain = nullptr;
    std::vector<Resource*> aResources;
    std::vector<Object*> aOwned;
};

// Each case edits a default record, loads it into a new object and checks the result.
// RecordBytes::Bytes leaves out the fields that the chosen version lacks, so a value the check
// finds for such a field comes from the object's defaults or from a conversion.
TEST_F(ObjectRecordTest, OldVersionsReadTheirFieldsAndConvert)
{
    struct Case
    {
        const char* pWhat;
        std::function<void(RecordBytes&)> fMake;
        std::function<void(const Object&)> fCheck;
    };
    const std::vector<Case> aCases = {
        {"version 8: type 2 is a group",
         [](RecordBytes& o) {
             o.iVersion = 8;
             o.iType = 2;
             // The group part has a section even when it is empty, and it adds a size word of 0.
             // Without it the loader would take the four bytes of "tail" for that size.
             o.aSections = {""};
         },
         [](const Object& o) { EXPECT_EQ((uint32)Object::kTypeGroup, o.GetType()); }},
        {"version 7: code 3 is a group",
         [](RecordBytes& o) {
             o.iVersion = 7;
             o.iType = 3;
             o.aSections = {""};
         },
         [](const Object& o) { EXPECT_EQ((uint32)Object::kTypeGroup, o.GetType()); }},
        {"version 16: the old name is read and dropped; distances keep their defaults",
         [](RecordBytes& o) {
             o.iVersion = 16;
             o.sOldName = "Crate";
             o.iID = 9;
         },
         [](const Object& o) {
             EXPECT_EQ(9u, o.GetID());
             EXPECT_FLOAT_EQ(100.0f, o.GetActivationDistance());
             EXPECT_FLOAT_EQ(125.0f, o.GetClipEnd());
         }},
        {"version 21: the activation distance is the deactivation distance too",
         [](RecordBytes& o) {
             // Version 21 is the first that holds an activation distance, and the record has no
             // field for the deactivation distance, so 42 has to reach both.
             o.iVersion = 21;
             o.fActivation = 42.0f;
         },
         [](const Object& o) {
             EXPECT_FLOAT_EQ(42.0f, o.GetActivationDistance());
             EXPECT_FLOAT_EQ(42.0f, o.GetDeactivationDistance());
         }},
        {"version 23: clip end = start + 5, the default fade time stays",
         [](RecordBytes& o) {
             // The clip start is stored from version 22, the clip end and fade time only from 26.
             // The end is therefore derived, 60 + 5 = 65, and replaces the default of 125.
             o.iVersion = 23;
             o.fClipStart = 60.0f;
         },
         [](const Object& o) {
             EXPECT_FLOAT_EQ(60.0f, o.GetClipStart());
             EXPECT_FLOAT_EQ(65.0f, o.GetClipEnd());
             EXPECT_FLOAT_EQ(0.5f, o.GetFadeTime());
         }},
        {"version 26: a start past the end gives end = start + 5",
         [](RecordBytes& o) {
             // Here the end is stored, but 20 lies before the start of 50, so it is replaced by 50
             // + 5 = 55. The fade time read beside it is kept.
             o.iVersion = 26;
             o.fClipStart = 50.0f;
             o.fClipEnd = 20.0f;
             o.fFadeTime = 2.0f;
         },
         [](const Object& o) {
             EXPECT_FLOAT_EQ(55.0f, o.GetClipEnd());
             EXPECT_FLOAT_EQ(2.0f, o.GetFadeTime());
         }},
        {"version 12: rotation inheritance applies the parent's rotation to the translation",
         [](RecordBytes& o) {
             // Only two inheritance bits are stored, and the load adds the third that the check
             // expects. The version 20 case below stores the rotation bit alone and gets nothing
             // added, so the conversion must depend on the version.
             o.iVersion = 12;
             o.iOptions = Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation;
         },
         [](const Object& o) {
             EXPECT_EQ((uint32)(Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation |
                                Transform::kFlagTranslationFollowsRotation),
                       o.GetTransform().iFlags & 0x1F0000);
         }},
        {"version 9: the transform's own word, scale inheritance copied the same way",
         [](RecordBytes& o) { o.iVersion = 9; },
         [](const Object& o) { EXPECT_EQ(0x1F0000u, o.GetTransform().iFlags & 0x1F0000); }},
        {"version 20: the bits are taken as they are",
         [](RecordBytes& o) {
             o.iVersion = 20;
             o.iOptions = Transform::kFlagInheritRotation;
         },
         [](const Object& o) { EXPECT_EQ((uint32)Transform::kFlagInheritRotation, o.GetTransform().iFlags & 0x1F0000); }},
        {"version 34 reads no shear; link and dirty bits and flag 0x20 are not taken",
         [](RecordBytes& o) {
             o.iVersion = 34;
             o.iFlags = Object::kFlagHasParent | Object::kFlagVisible;
             o.iOptions = 0x1F0003;
             // The scale is the last placement field of version 34. Behind it lie two empty size
             // words and "tail", 12 bytes in all, just the size of a shear. A loader that read one
             // would use them up and fail the count of remaining bytes.
             o.aScale[0] = 3.0f;
         },
         [](const Object& o) {
             EXPECT_EQ((uint32)Object::kFlagVisible, o.GetFlags());
             EXPECT_EQ(nullptr, o.GetParent());
             EXPECT_EQ(nullptr, o.GetTransform().GetParent());
             EXPECT_FLOAT_EQ(3.0f, o.GetTransform().oScale.x);
             EXPECT_FLOAT_EQ(0.0f, o.GetTransform().oShear.x);
         }},
    };
    for (const Case& c : aCases)
    {
        RecordBytes oRecord;
        c.fMake(oRecord);
        Object* p = New();
        // The four bytes of "tail" must be left over. Fewer means that the loader read past the
        // record, more that it stopped early, even where the checked fields came out right.
        uint32_t iLeft = 99;
        EXPECT_TRUE(Load(*p, oRecord.Bytes() + "tail", &iLeft)) << c.pWhat;
        EXPECT_EQ(4u, iLeft) << c.pWhat << ": the whole record and nothing more was read";
        c.fCheck(*p);
    }
}

TEST_F(ObjectRecordTest, KindCodesOfTheFirstVersionsConvert)
{
    // Pairs of stored code and expected type. Up to version 7 the first number is converted to the
    // second, so 3 becomes 0x2 and 4 becomes 0. The 9 has no conversion and passes through
    // unchanged.
    const uint32 aExpected[][2] = {{1, 0x1}, {2, 0x10}, {3, 0x2}, {4, 0}, {5, 0x4}, {6, 0x8}, {7, 0x20}, {9, 9}};
    for (const auto& a : aExpected)
    {
        // Versions 1 and 7 are the ends of the range that converts, and 8 is the first whose type
        // is taken as stored.
        for (unsigned iVersion : {1u, 7u, 8u})
        {
            // The file holds just the eight bytes of the header, so LoadHeader has to succeed
            // without touching the fields that follow it.
            oFiles.oTree.Write("in", U32(a[0]) + U8(iVersion) + U8(0) + U16(0));
            File oFile;
            ASSERT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("in").c_str(), true));
            Object::FileHeader oHeader;
            ASSERT_TRUE(Object::LoadHeader(oFile, oHeader));
            EXPECT_EQ(iVersion <= 7 ? a[1] : a[0], oHeader.iType) << "code " << a[0] << " version " << iVersion;
            EXPECT_EQ(iVersion, oHeader.iVersion);
        }
    }
}

TEST_F(ObjectRecordTest, ControllersWithNothingToDriveAreDropped)
{
    struct Case
    {
        const char* pWhat;
        uint32 iFlag;
        std::string sSection;
        // Whether the controller's flag is still set after the load. Dropping a controller also
        // clears its bit, leaving only kFlagVisible.
        bool bKept;
    };
    const Case aCases[] = {
        {"an AI section naming no model", Object::kFlagHasAIController, U8(3) + U8(1) + Str("") + Section(U8(0)),
         false},
        {"an AI section naming a missing model", Object::kFlagHasAIController,
         U8(3) + U8(1) + Str("Missing") + Section(U8(0)), false},
        {"an AI section naming a model", Object::kFlagHasAIController, AISection("Brain", "nScore", 1.0f), true},
        {"a sound section naming no bank", Object::kFlagHasSoundController, SoundSection(""), false},
        {"a sound section naming a bank", Object::kFlagHasSoundController, SoundSection("Effects"), true},
        {"an animation section naming no bank", Object::kFlagHasAnimController, AnimSection(""), false},
        {"an animation section naming a missing bank", Object::kFlagHasAnimController, AnimSection("Missing"),
         false},
        {"an animation section naming a bank", Object::kFlagHasAnimController, AnimSection("Beats"), true},
        {"a navigation section", Object::kFlagHasNAVController, "", true},
        {"a dynamics section", Object::kFlagHasDYNController, "anything", true},
    };
    for (const Case& c : aCases)
    {
        GameLog oLog;
        RecordBytes oRecord;
        oRecord.iFlags = c.iFlag | Object::kFlagVisible;
        oRecord.aSections = {c.sSection};
        // The linked resource lies behind the controller's section and serves as a marker: it is
        // found only if the loader moves on to the section's end, whether the controller is kept
        // or dropped.
        oRecord.aLinked = {{Resource::kTypeTexture, "Plain"}};
        Object* p = New();
        ASSERT_TRUE(Load(*p, oRecord.Bytes())) << c.pWhat;
        EXPECT_EQ(c.bKept ? c.iFlag | Object::kFlagVisible : (uint32)Object::kFlagVisible, p->GetFlags()) << c.pWhat;
        EXPECT_EQ(1u, p->GetLinkedResourceCount()) << c.pWhat << ": what follows is read";
    }
    Object* p = New();
    RecordBytes oRecord;
    oRecord.iFlags = Object::kFlagHasAIController;
    oRecord.aSections = {U8(3) + U8(1) + Str("") + Section(U8(0))};
    ASSERT_TRUE(Load(*p, oRecord.Bytes()));
    EXPECT_EQ(nullptr, p->GetAIController());
}

TEST_F(ObjectRecordTest, SectionsOfPartsAndControllersTheObjectCannotHoldArePassedOver)
{
    // A group and a light whose section holds more than its fields (the
    // rest is passed over), an animation controller (no bank), then the
    // linked resources; a second record follows.
    RecordBytes oFirst;
    oFirst.iType = Object::kTypeGroup | Object::kTypeLight;
    oFirst.iFlags = Object::kFlagHasAnimController;
    // The order follows the record: the animation controller, then the group, then the light. Read
    // as a name's length, the first four letters, "clip", give 1885957219, far more than the 14
    // bytes of the section, so no bank can be named.
    oFirst.aSections = {"clip bank junk", "", "light settings of some length"};
    oFirst.aLinked = {{Resource::kTypeTexture, "Plain"}};
    RecordBytes oSecond;
    oSecond.iID = 77;
    oSecond.fClipStart = 12.0f;

    oFiles.oTree.Write("in", oFirst.Bytes() + oSecond.Bytes());
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("in").c_str(), true));
    Object* p = New();
    Object* q = New();
    EXPECT_TRUE(p->Load(oFile));
    EXPECT_EQ((uint32)(Object::kTypeGroup | Object::kTypeLight), p->GetType());
    EXPECT_EQ(nullptr, p->GetAnimController());
    ASSERT_EQ(1u, p->GetLinkedResourceCount());
    EXPECT_EQ(aResources[0], p->GetLinkedResourceAt(0));
    EXPECT_TRUE(q->Load(oFile));
    EXPECT_EQ(77u, q->GetID());
    EXPECT_FLOAT_EQ(12.0f, q->GetClipStart());
    // Both records have been read to the last byte. Had the first load stopped short or gone too
    // far, the second would have started in the wrong place and missed the ID 77.
    EXPECT_EQ(oFile.GetSize(), oFile.GetCursor());
}

TEST_F(ObjectRecordTest, DamagedRecordsFailWithAnError)
{
    const std::string sWhole = Full().Bytes();
    // The model has to exist so that the cuts are tested against a record whose names can be
    // found. NewModel's reference belongs to the test and is released after the loop.
    ObjectModel* pShip = NewModel("Ship", 0);
    // Tries every length from one byte to one short of the whole, so each field and size word is
    // cut at each of its bytes. The half-loaded objects stay in aOwned and must still be
    // releasable in TearDown.
    for (size_t n = 1; n < sWhole.size(); n++)
    {
        GameLog oLog;
        Object* p = New();
        EXPECT_FALSE(Load(*p, sWhole.substr(0, n))) << "cut after " << n << " bytes";
        EXPECT_LE(1, oLog.CountContaining("E3 ")) << "cut after " << n << " bytes";
    }
    pShip->Release();

    // A count that the section's bytes cannot hold fails before any room is
    // made for it; so does an entry that runs past the section.
    const struct
    {
        // In "ab" only two bytes of the count exist and the rest counts as zero: 0x6261 = 25185.
        // In the last case the second entry, index 1, claims two characters where its section
        // ends. "Foo" follows in the file, but must not be used to complete it.
        std::string sLinked;
        const char* pLine;
    } aCases[] = {
        {Section(U32(0xFFFFFFFF) + "abcd"), "E3 Object record's linked resources: 4294967295 resources listed in 8 bytes"},
        {Section("ab"), "E3 Object record's linked resources: 25185 resources listed in 2 bytes"},
        {Section(U32(2) + U8(1) + Str("Plain") + U8(1) + U32(2)) + "Foo",
         "E3 Object record's linked resources: resource 1 runs past its list"},
    };
    for (const auto& c : aCases)
    {
        GameLog oLog;
        RecordBytes oRecord;
        std::string s = oRecord.Bytes();
        // Cuts off the default linked list, a size word and a count of 0, eight bytes at the end
        // of the record, and puts the damaged list in its place.
        s = s.substr(0, s.size() - oRecord.Linked().size()) + c.sLinked;
        Object* p = New();
        // Begun after the object exists, so that the object's own creation is not counted, only
        // what the failed load leaves behind.
        QelTest::MemoryCheck oLinkedMemory;
        EXPECT_FALSE(Load(*p, s));
        EXPECT_EQ(0u, p->GetLinkedResourceCount());
        EXPECT_EQ(1, oLog.Count(c.pLine)) << (oLog.aLines.empty() ? "" : oLog.aLines.back());
        oLinkedMemory.Expect();
    }
}

TEST_F(ObjectRecordTest, Version49RoundTripsByteForByte)
{
    ObjectModel* pShip = NewModel("Ship", 0);
    const std::string sBytes = Full().Bytes();
    Object* p = New();
    ASSERT_TRUE(Load(*p, sBytes));
    EXPECT_EQ(pShip, p->GetModel());
    // One reference is the test's own from NewModel, the other was taken by the load.
    EXPECT_EQ(2, pShip->GetRefCount()) << "the object holds one reference";
    ASSERT_NE(nullptr, p->GetAIController());
    ASSERT_EQ(1u, p->GetAIController()->GetAIInstanceCount());
    EXPECT_EQ(pBrain, p->GetAIController()->GetAIInstanceAt(0)->GetModel());
    ASSERT_NE(nullptr, p->GetSoundController());
    EXPECT_EQ(aResources[3], p->GetSoundController()->GetSoundBank());
    EXPECT_FLOAT_EQ(80.0f, p->GetDeactivationDistance());
    EXPECT_FLOAT_EQ(1.5f, p->GetTransform().GetTranslation(Transform::kSpaceParent).x);

    bool bSaved = false;
    EXPECT_EQ(sBytes, Save(*p, &bSaved));
    EXPECT_TRUE(bSaved);

    // The player passes over a full edition section: the record reads as
    // with an empty one, and saves with an empty one.
    RecordBytes oEdited = Full();
    // The same layout as in the editor's test below: version, flags, name, then a shape record
    // with one level, its flags and a lightmap size of 8 by 8.
    oEdited.sEdition = U8(3) + U32(1) + Str("Ship") + U8(3) + U8(1) + U8(9) + U8(9) + U32(1) + U16(8) + U16(8);
    Object* pEdited = New();
    ASSERT_TRUE(Load(*pEdited, oEdited.Bytes()));
    EXPECT_EQ(nullptr, pEdited->GetEditionData());
    EXPECT_EQ(sBytes, Save(*pEdited));

    // The same object whose second resource carries the import marker saves
    // the same bytes: the marker is not written.
    p->RemoveAllLinkedResources();
    // Index 2 is the "Foo" with the import marker, where the record named the plain "Foo" of index
    // 1. The saved bytes still match because only the name behind the marker is written.
    p->AddLinkedResource(aResources[0]);
    p->AddLinkedResource(aResources[2]);
    EXPECT_EQ(sBytes, Save(*p));

    // A copy made by the factory saves the same record, but for its ID.
    Object* q = Objects().CreateObject(*p, 0x1234);
    // The factory's reference is handed to the fixture, as New does. The copy was given 0x1234,
    // the ID in Full(), so here even the ID's bytes must agree.
    aOwned.push_back(q);
    EXPECT_EQ(sBytes, Save(*q));
    pShip->Release();
}

TEST_F(ObjectRecordTest, AFadeTimeThatIsNoNumberLeavesTheFadeANumber)
{
    RecordBytes oRecord;
    oRecord.iFlags = Object::kFlagDistanceClipping;
    // Arithmetic with a NaN gives a NaN again, and comparisons of order with it are false, so a
    // fade factor once computed from it would not recover by itself.
    oRecord.fFadeTime = std::numeric_limits<float>::quiet_NaN();
    Object* p = New();
    ASSERT_TRUE(Load(*p, oRecord.Bytes()));
    // A distance of 10 lies before the default clip start of 100, and the 500 below lies past the
    // clip end of 125. Each must reach its final factor in a single step of 0.1.
    p->UpdateDistanceClipping(10.0f, 0.1f);
    EXPECT_FLOAT_EQ(1.0f, p->GetFadeFactor()) << "near: shown at once";
    p->UpdateDistanceClipping(500.0f, 0.1f);
    EXPECT_FLOAT_EQ(0.0f, p->GetFadeFactor()) << "far: hidden at once";
}

TEST_F(ObjectRecordTest, AMissingModelIsANamedEmptyModelInThePlayer)
{
    GameLog oLog;
    RecordBytes oRecord;
    oRecord.sModel = "Nowhere";
    Object* p = New();
    ASSERT_TRUE(Load(*p, oRecord.Bytes()));
    EXPECT_EQ(1, oLog.Count("W0 Cannot load object model 'Nowhere'"));
    ASSERT_NE(nullptr, p->GetModel());
    EXPECT_EQ(String("Nowhere"), p->GetModel()->GetName());
    // The object alone holds the empty model, so loading a record without a model name, as done
    // below, must make it disappear from the factory too.
    EXPECT_EQ(1, p->GetModel()->GetRefCount());
    // The empty model keeps the name it was asked for, so saving does not lose the reference to a
    // model that could not be found.
    EXPECT_EQ(oRecord.Bytes(), Save(*p));
    // Loading another record drops it.
    ASSERT_TRUE(Load(*p, RecordBytes().Bytes()));
    EXPECT_EQ(nullptr, p->GetModel());
    EXPECT_EQ(0u, Models().GetObjectModelCount());
}

// Starts the kernel in editor mode, where objects carry edition data. It has no list of owned
// objects as the fixture above has, so each test releases its objects before Shutdown.
class ObjectRecordEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModeEditor)); }
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }
    QelTest::Records::RecordFiles oFiles;
};

TEST_F(ObjectRecordEditorTest, TheEditionSectionCarriesTheNameAndFlags)
{
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
    p->GetEditionData()->SetName(String("Crate"));
    p->GetEditionData()->SetFlags(ObjectEditionData::kFlagSelected);
    // The expected section below has no place for the layer, so the comparison also shows that
    // setting it leaves the saved bytes unchanged.
    p->GetEditionData()->SetLayer(4);
    const std::string sBytes = oFiles.Save(*p);
    const std::string sEdition = U8(3) + U32(1) + Str("Crate") + U8(3) + U8(0) + U32(0) + U16(0) + U16(0);
    RecordBytes oExpected;
    oExpected.sEdition = sEdition;
    EXPECT_EQ(oExpected.Bytes(), sBytes);

    // The shape record with two levels and a custom lightmap.
    const std::string sShape = U8(3) + U8(2) + U8(10) + U8(20) + U8(30) + U8(40) + U32(1) + U16(64) + U16(32);
    struct Case
    {
        const char* pWhat;
        std::string sEdition;
        const char* pName;
        uint32 iFlags;
        std::vector<unsigned> aLODs; // screen size and factor of each level
        uint32 iShapeFlags;
        // The height has no field of its own: the checks expect half the width, 32 for 64 and 0
        // for 0. A new case must keep that ratio.
        uint16 iWidth;
    };
    // Damage keeps what was read whole before it. The cut shape record announces four levels but
    // has three bytes left, so the pair 1, 2 is kept and the lone 3 dropped. The name of claimed
    // length 50 is refused while the flags 8 before it stay. Two bytes of a flags word count for
    // nothing.
    const Case aCases[] = {
        {"version 3", sEdition, "Crate", 1, {}, 0, 0},
        {"version 3 with levels", U8(3) + U32(5) + Str("Pane") + sShape, "Pane", 5, {10, 20, 30, 40}, 1, 64},
        {"version 2: no shape record", U8(2) + U32(4) + Str("Two") + sShape, "Two", 4, {}, 0, 0},
        {"version 1: flags only", U8(1) + U32(2) + Str("One"), "Unknown", 2, {}, 0, 0},
        {"a version-1 shape record is one byte", U8(3) + U32(0) + Str("A") + U8(1) + U8(2) + U8(9) + U8(9),
         "A", 0, {}, 0, 0},
        {"a version-2 shape record has no flags", U8(3) + U32(0) + Str("B") + U8(2) + U8(1) + U8(7) + U8(8) + U32(1),
         "B", 0, {7, 8}, 0, 0},
        {"a cut shape record keeps its whole levels", U8(3) + U32(0) + Str("Cut") + U8(3) + U8(4) + U8(1) + U8(2) + U8(3),
         "Cut", 0, {1, 2}, 0, 0},
        {"a name longer than the section", U8(3) + U32(8) + U32(50) + "ab", "Unknown", 8, {}, 0, 0},
        {"the flags cut", U8(3) + U16(1), "Unknown", 0, {}, 0, 0},
        {"an empty section leaves the data as made", "", "Unknown", 0, {}, 0, 0},
    };
    for (const Case& c : aCases)
    {
        RecordBytes oRecord;
        oRecord.sEdition = c.sEdition;
        // A list with one entry behind the edition section, so that a loader which stops inside a
        // damaged section, instead of at its end, misreads the list or leaves bytes over.
        oRecord.aLinked = {{Resource::kTypeNone, ""}};
        Object* q = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
        uint32 iLeft = 1;
        EXPECT_TRUE(oFiles.Load(*q, oRecord.Bytes(), &iLeft)) << c.pWhat;
        EXPECT_EQ(0u, iLeft) << c.pWhat << ": the record's later fields are read from their place";
        EXPECT_STREQ(c.pName, q->GetName()) << c.pWhat;
        ObjectEditionData* pData = q->GetEditionData();
        EXPECT_EQ(c.iFlags, pData->GetFlags()) << c.pWhat;
        EXPECT_EQ(0xFFFF, pData->GetLayer()) << c.pWhat << ": the layer is not stored";
        EXPECT_EQ(0x1FF, pData->GetToolConstraints()) << c.pWhat;
        const ObjectShapeEditionData* pShape = pData->GetShapeEditionData();
        std::vector<unsigned> aLODs;
        for (uint32 i = 0; i < pShape->GetLODCount(); i++)
            aLODs.insert(aLODs.end(), {pShape->GetLODAt(i).iScreenSize, pShape->GetLODAt(i).iFactor});
        EXPECT_EQ(c.aLODs, aLODs) << c.pWhat;
        EXPECT_EQ(c.iShapeFlags, pShape->GetFlags()) << c.pWhat;
        EXPECT_EQ(c.iWidth, pShape->GetCustomLightmapWidth()) << c.pWhat;
        EXPECT_EQ(c.iWidth / 2, pShape->GetCustomLightmapHeight()) << c.pWhat;
        // Compares the pointers, not the text; c refers to an element of aCases, so this holds for
        // the second case.
        if (c.pWhat == aCases[1].pWhat)
        {
            // The expected record has an empty linked list although the loaded one listed an entry
            // of kTypeNone: that entry is not written back.
            RecordBytes oSaved;
            oSaved.sEdition = c.sEdition;
            EXPECT_EQ(oSaved.Bytes(), oFiles.Save(*q)) << "version 3 is written back byte for byte";
        }
        q->Release();
    }

    // Without edition data the section is empty.
    p->DestroyEditionData();
    // Name, flags and layer were set only in the edition data, so once it is gone the object saves
    // as a default record again.
    EXPECT_EQ(RecordBytes().Bytes(), oFiles.Save(*p));
    p->Release();
}

} // namespace
