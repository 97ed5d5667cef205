// The shipped pack's collectibles and mine: each model's object, as the
// player loads it, carries one active box sensor of type 2 around its mesh
// with the ID the ride's contact model reads.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{

using ObjectSensorPackTest = QelTest::SuitePackTest;

TEST_F(ObjectSensorPackTest, CollectiblesCarryOneBoxSensorWithTheirContactID)
{
    const struct
    {
        const char* pModel;
        uint8 iID;
        float fHalf;
    } aModels[] = {
        {"diamondBLUE", 6, 0.75f},   {"diamondRED", 7, 0.75f},       {"diamondYELLOW", 8, 0.75f},
        {"diamondGREEN", 9, 0.75f},  {"BlitzCollectTime", 10, 0.5f}, {"BlitzCollectCoin", 11, 0.5f},
        {"BlitzCollectX", 12, 0.5f}, {"RedStar", 5, 0.6f},
    };
    for (const auto& m : aModels)
    {
        SCOPED_TRACE(m.pModel);
        ObjectModel* pModel =
            Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String(m.pModel));
        ASSERT_NE(nullptr, pModel);
        // An object made from the model, as the ride places them.
        Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(pModel, 0);
        pModel->Release();
        ASSERT_NE(nullptr, p);
        const ObjectSensorAttributes* o =
            static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
        ASSERT_NE(nullptr, o);
        EXPECT_NE(nullptr, p->GetAttributes(Object::kTypeShape));
        ASSERT_EQ(1u, o->GetSensorCount());
        EXPECT_TRUE(o->HasActiveSensor());
        const ObjectSensorAttributes::Sensor& s = o->GetSensorAt(0);
        EXPECT_TRUE(s.IsActive());
        EXPECT_EQ(m.iID, s.iID);
        EXPECT_EQ(2, s.iType);
        EXPECT_EQ(kObjectSensorShapeTypeBox, s.iShape);
        EXPECT_EQ(1, s.iCategoryBits);
        EXPECT_EQ(1, s.iMaskBits);
        const Box b = o->GetSensorLocalBoxAt(0);
        for (int i = 0; i < 3; i++)
        {
            EXPECT_FLOAT_EQ(-m.fHalf, b.oMin[i]) << i;
            EXPECT_FLOAT_EQ(m.fHalf, b.oMax[i]) << i;
        }
        p->Release();
    }
}

} // namespace
