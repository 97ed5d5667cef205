// The light and group packages through their slots, on real objects of a
// scene inside real AI calls: the light part's type, flags, colour and clip
// mask, the group part's sub-objects, and objects without the part.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptBoolean;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptValue;
using QelTest::SceneScripts::ResultsAre;

namespace
{

// Adds a direct view of the engine's light part, so that a test can compare what the slots answer
// with what the object really holds.
class LightGroupScriptTest : public QelTest::SceneScripts::SceneScriptTest
{
protected:
    static ObjectLightAttributes& Light(Object* p)
    {
        // The result is dereferenced unchecked, so this is only for objects created as lights; a
        // shape has a null light part.
        return *static_cast<ObjectLightAttributes*>(p->GetAttributes(Object::kTypeLight));
    }
};

TEST_F(LightGroupScriptTest, TheLightPartReadsAndChangesThroughItsSlots)
{
    Object* pLight = AddObject(Object::kTypeLight);
    const float fNaN = std::nanf("");
    // Each step: the setter's inputs after the handle, then the getter and
    // what it answers. The colour bytes saturate: above 1 gives 255, below 0
    // and not-a-number 0.
    struct Step
    {
        const char* pWhat;
        // 0 means that the step sets nothing and only reads.
        uint32 iSetter;
        std::vector<ScriptValue> aSet;
        uint32 iGetter;
        std::vector<ScriptValue> aGet;
        // How many results the getter is asked for: 3 for the colour, 1 for the others.
        int iResults;
        const char* pExpected;
    };
    // All steps work on the same light, so their order counts: the read of bit 259 finds the bit 3
    // set a few steps earlier. Colours are scaled by 255 and truncated: 0.5 gives 127.5, stored as
    // 127 and read back as 127/255 = 0.49803922; 0.999 gives 254.745, stored as 254. A negative
    // bit number becomes 0, while 261 keeps 5 in its low 8 bits. For the active flag only nil and
    // false count as off, so the number 0 switches it on.
    const std::vector<Step> aSteps = {
        {"a new light is white", 0, {}, light_getColor, {}, 3, "1 1 1"},
        {"a new light: no type yet", 0, {}, light_getType, {}, 1, "0"},
        {"colour bytes saturate", light_setColor, {ScriptNumber(2), ScriptNumber(-1), ScriptNumber(.5f)},
         light_getColor, {}, 3, "1 0 0.49803922"},
        {"far out and not-a-number", light_setColor, {ScriptNumber(200), ScriptNumber(fNaN), ScriptNumber(.999f)},
         light_getColor, {}, 3, "1 0 0.99607843"},
        {"the number 0 switches on", light_setActive, {ScriptNumber(0)}, light_isActive, {}, 1, "true"},
        {"nil switches off", light_setActive, {ScriptNil()}, light_isActive, {}, 1, "false"},
        {"true switches on", light_setActive, {ScriptBoolean(true)}, light_isActive, {}, 1, "true"},
        {"not dynamic yet", 0, {}, light_isDynamic, {}, 1, "false"},
        {"bit 3 set", light_setClipMaskBit, {ScriptNumber(3), ScriptBoolean(true)}, light_getClipMaskBit,
         {ScriptNumber(3)}, 1, "true"},
        {"bit 0 from the start", 0, {}, light_getClipMaskBit, {ScriptNumber(0)}, 1, "true"},
        {"-1 reads as bit 0", 0, {}, light_getClipMaskBit, {ScriptNumber(-1)}, 1, "true"},
        {"bit 16 names no bit", light_setClipMaskBit, {ScriptNumber(16), ScriptBoolean(true)},
         light_getClipMaskBit, {ScriptNumber(16)}, 1, "false"},
        {"259 is bit 3 by its low 8 bits", 0, {}, light_getClipMaskBit, {ScriptNumber(259)}, 1, "true"},
        {"261 sets bit 5", light_setClipMaskBit, {ScriptNumber(261), ScriptBoolean(true)}, light_getClipMaskBit,
         {ScriptNumber(5)}, 1, "true"},
        {"bit 0 cleared", light_setClipMaskBit, {ScriptNumber(0), ScriptBoolean(false)}, light_getClipMaskBit,
         {ScriptNumber(0)}, 1, "false"},
    };
    Run([&] {
        for (const Step& s : aSteps)
        {
            SCOPED_TRACE(s.pWhat);
            const ScriptValue h = ObjectHandle(pLight);
            if (s.iSetter)
            {
                // The light's handle is the first argument of setters and getters alike; the
                // step's own values follow it.
                std::vector<ScriptValue> a{h};
                a.insert(a.end(), s.aSet.begin(), s.aSet.end());
                CallWith(s.iSetter, a, 0);
            }
            std::vector<ScriptValue> a{h};
            a.insert(a.end(), s.aGet.begin(), s.aGet.end());
            EXPECT_TRUE(ResultsAre(CallWith(s.iGetter, a, s.iResults), s.pExpected));
        }
    });
    // What the engine holds: the colour with an opaque alpha, the mask's
    // bits 3 and 5 (bit 0 cleared, nothing past bit 15), the light active.
    EXPECT_EQ(GFXColor::FromBytes(255, 0, 254, 255), Light(pLight).GetColor());
    // The mask starts with bit 0. Adding bit 3 (8) and bit 5 (32) gives 0x29, and clearing bit 0
    // leaves 0x28.
    EXPECT_EQ(0x0028, Light(pLight).GetClipMask());
    EXPECT_EQ(ObjectLightAttributes::kFlagActive, Light(pLight).GetFlags());

    Light(pLight).SetType(GFXLight::kTypeDirectional);
    // SetFlags replaces the whole set, so the active flag from the steps above is lost. That is
    // why isActive answers false below while isDynamic answers true.
    Light(pLight).SetFlags(ObjectLightAttributes::kFlagDynamic);
    Run([&] {
        EXPECT_TRUE(ResultsAre(Call(light_getType, {ObjectHandle(pLight)}, 1), "2"));
        EXPECT_TRUE(ResultsAre(Call(light_isDynamic, {ObjectHandle(pLight)}, 1), "true"));
        EXPECT_TRUE(ResultsAre(Call(light_isActive, {ObjectHandle(pLight)}, 1), "false"));
    });
}

TEST_F(LightGroupScriptTest, AnObjectWithoutALightPartIsAnUnresolvedHandle)
{
    Object* pShape = AddObject(Object::kTypeShape);
    Run([&] {
        // The shape's handle resolves to a real object that merely lacks the part; the other three
        // name no object at all. All four have to give the same answers.
        for (const ScriptValue& h : {ObjectHandle(pShape), ScriptNil(), ScriptNumber(1), QelTest::ScriptHandle(0)})
        {
            EXPECT_TRUE(ResultsAre(Call(light_getType, {h}, 1), "nil")) << "one nil, not 0";
            EXPECT_TRUE(ResultsAre(Call(light_isDynamic, {h}, 1), "false"));
            EXPECT_TRUE(ResultsAre(Call(light_isActive, {h}, 1), "false"));
            // Three zeros here cannot be mistaken for a fresh light, which reads as white.
            EXPECT_TRUE(ResultsAre(Call(light_getColor, {h}, 3), "0 0 0"));
            EXPECT_TRUE(ResultsAre(Call(light_getClipMaskBit, {h, ScriptNumber(0)}, 1), "false"));
            // The setters return nothing, so their effect is judged after the run, by the shape
            // still having no light part.
            Call0(light_setActive, {h, ScriptBoolean(true)});
            Call0(light_setColor, {h, ScriptNumber(0), ScriptNumber(0), ScriptNumber(0)});
            Call0(light_setClipMaskBit, {h, ScriptNumber(2), ScriptBoolean(true)});
        }
    });
    EXPECT_EQ(nullptr, pShape->GetAttributes(Object::kTypeLight)) << "no part is made";
}

TEST_F(LightGroupScriptTest, GroupSubObjectsComeInTheOrderTheyWereAdded)
{
    Object* pGroup = AddObject(Object::kTypeGroup);
    // Plain pointers without a reference of their own; the group keeps the objects alive.
    std::vector<Object*> aSubs;
    for (int i = 0; i < 3; i++)
    {
        Object* p = NewObject(Object::kTypeShape);
        ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, true, ObjectGroupAttributes::kAppend));
        // Drops the reference held by the test. It has to follow AddSubObject, since from then on
        // the group's reference is the one that counts.
        p->Release();
        aSubs.push_back(p);
    }
    Object* pPlain = AddObject(Object::kTypeShape);
    Run([&] {
        const ScriptValue h = ObjectHandle(pGroup);
        EXPECT_TRUE(ResultsAre(Call(group_getSubObjectCount, {h}, 1), "3"));
        struct Case
        {
            float fIndex;
            Object* pExpected;
        };
        // The index is truncated, so 1.9 picks sub-object 1, and a negative one becomes 0. 3 is
        // one past the end. 4294967296 is 2 to the power of 32: wrapped to 32 bits it would pick
        // the first sub-object, so nil shows that it does not wrap.
        for (const Case& c : {Case{0, aSubs[0]}, Case{2, aSubs[2]}, Case{1.9f, aSubs[1]}, Case{-1, aSubs[0]},
                              Case{3, nullptr}, Case{4294967296.0f, nullptr}})
        {
            const std::vector<ScriptValue> r = Call(group_getSubObjectAt, {h, ScriptNumber(c.fIndex)}, 1);
            EXPECT_EQ(c.pExpected, ObjectOf(r[0])) << c.fIndex;
            // A null object alone could also come from a handle that does not resolve; this asks
            // for a real nil.
            EXPECT_EQ(c.pExpected == nullptr, r[0].IsNil()) << c.fIndex;
        }
        // An object without a group part counts as an empty group, just as nil and an unknown
        // handle do.
        for (const ScriptValue& hBad : {ObjectHandle(pPlain), ScriptNil(), QelTest::ScriptHandle(9999)})
        {
            EXPECT_TRUE(ResultsAre(Call(group_getSubObjectCount, {hBad}, 1), "0"));
            EXPECT_TRUE(ResultsAre(Call(group_getSubObjectAt, {hBad, ScriptNumber(0)}, 1), "nil"));
        }
    });
}

} // namespace
