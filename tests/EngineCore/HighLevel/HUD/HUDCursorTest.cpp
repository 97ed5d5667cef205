// Cursor resources: the factory makes them, they never load, and saving
// writes an empty file in the cursors folder.
#include "EngineCore/HighLevel/HUD/HUDCursor.h"

#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Torvane::EngineCore;

namespace
{
class HUDCursorTest : public QelTest::ResourceKernelTest
{
};
} // namespace

TEST_F(HUDCursorTest, SavingWritesAnEmptyFileThatNeverLoads)
{
    // Save needs the folder to be there already; the test below shows it failing when a folder is
    // missing.
    oTree.MakeFolder("Resources/Cursors");
    Resource* p = Factory()->CreatePersistantResource(Resource::kTypeCursor, String("arrow"));
    ASSERT_NE(nullptr, p) << oLog.Problems();
    EXPECT_EQ(Resource::kTypeCursor, p->GetType());
    // Save works when called directly even though the flag is not set.
    EXPECT_FALSE(p->HasFlags(Resource::kFlagCanBeSaved));
    HUDCursor* pCursor = static_cast<HUDCursor*>(p);

    // Old content is put there first, so that reading back an empty text proves the file was
    // overwritten.
    oTree.Write("Resources/Cursors/arrow.cur", "old cursor bytes");
    ASSERT_TRUE(pCursor->Save());
    EXPECT_TRUE(oTree.Exists("Resources/Cursors/arrow.cur"));
    EXPECT_EQ("", oTree.Read("Resources/Cursors/arrow.cur"));
    EXPECT_FALSE(pCursor->Load());
    EXPECT_FALSE(pCursor->Reload());
    EXPECT_FALSE(pCursor->CreateFromFileANI(String(oTree.Path("Resources/Cursors/arrow.cur").c_str())));
    EXPECT_EQ("", oTree.Read("Resources/Cursors/arrow.cur")) << "nothing read or changed";
    p->Release();

    // The file still exists here, so the null result comes from the cursor refusing to load, not
    // from a missing file.
    EXPECT_EQ(nullptr, Factory()->GetResource(Resource::kTypeCursor, String("arrow"))) << "loading fails";
}

TEST_F(HUDCursorTest, AnUnwritablePlaceFailsWithAWarning)
{
    HUDCursor* p = nullptr;
    ASSERT_TRUE(HUDCursor::Create(&p));
    // The name becomes part of the path, and no folder called nowhere was made, so the file cannot
    // be opened for writing.
    p->SetName(String("nowhere/arrow"));
    EXPECT_FALSE(p->Save());
    const std::string sPath =
        std::string(Kernel::GetInstance()->GetWorkPath().GetBuffer()) + "Resources/Cursors/nowhere/arrow.cur";
    EXPECT_EQ(1, oLog.Count('W', "Counld not save HUDCursor '" + sPath + "'")) << oLog.Problems();
    // Create handed the test a reference, which it gives back here.
    p->Release();
}
