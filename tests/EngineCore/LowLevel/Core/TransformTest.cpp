// Transform trees: the dirty path against the cache, inheritance flags,
// re-parenting, setters and the worked cases.
#include "EngineCore/LowLevel/Core/Transform.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;
using QelTest::MatNear;
using QelTest::QuatNear;
using QelTest::VecNear;

namespace
{
typedef Transform T;
// Bits 16 to 20. The tests replace them with a random number from 0 to 31 shifted up by 16 and
// keep all other flags: 5 becomes 0x50000, which sets bits 16 and 18.
const uint32 kInheritMask = 0x1F0000;

Quaternion AxisAngle(const Vector3& oAxis, float fAngle)
{
    Quaternion q;
    q.SetAxisAngle(oAxis, fAngle);
    return q;
}

Matrix44 RotationOf(const Quaternion& q)
{
    Matrix44 m;
    m.CreateRotation(q);
    return m;
}

// The allowed error grows with the length of the vector, as float rounding does, and keeps a floor
// near zero: a vector of length 9 may be off by 2e-4 * 10 = 0.002.
float Tolerance(const Vector3& v)
{
    return 2e-4f * (1.0f + v.GetLength());
}

// A scale component either exactly 1 or clearly away from it, so that the
// has-scale flag means the same before and after an Update.
float RandomScale(MathRandom& oRandom)
{
    // The three outcomes are 1, a value from 0.5 to 0.9 and a value from 1.1 to 2, which leaves a
    // gap of 0.1 on both sides of 1.
    const int i = oRandom.Int(0, 2);
    return i == 0 ? 1.0f : (i == 1 ? oRandom.Uniform(0.5f, 0.9f) : oRandom.Uniform(1.1f, 2.0f));
}

// Two roots and five further levels, each node under one of the level above.
struct Tree
{
    // Held by pointer because parents and children link to each other by address, which must not
    // change when the vector grows. The nodes may be destroyed in either order: a dying child
    // unlinks itself and a dying parent leaves its children as roots.
    std::vector<std::unique_ptr<Transform>> aNodes;

    // Fields are written directly, without the setters. That is enough here because a new
    // transform is dirty and the constructor ends with UpdateAll.
    Tree(MathRandom& oRandom, bool bShear, bool bRandomFlags)
    {
        std::vector<Transform*> aPreviousLevel;
        // Two roots and five levels of 2 or 3 nodes give 12 to 17 nodes in a tree.
        for (int iLevel = 0; iLevel < 6; iLevel++)
        {
            std::vector<Transform*> aLevel;
            const int iCount = iLevel == 0 ? 2 : oRandom.Int(2, 3);
            for (int i = 0; i < iCount; i++)
            {
                aNodes.emplace_back(new Transform());
                Transform* p = aNodes.back().get();
                if (bRandomFlags)
                    p->iFlags = (p->iFlags & ~kInheritMask) | ((uint32)oRandom.Int(0, 31) << 16);
                p->oTranslation = oRandom.Vec(-5.0f, 5.0f);
                p->oRotation = oRandom.UnitQuaternion();
                if (oRandom.Bool())
                    p->oScale.Set(RandomScale(oRandom), RandomScale(oRandom), RandomScale(oRandom));
                if (bShear && oRandom.Int(0, 2) == 0) p->oShear = oRandom.Vec(-0.5f, 0.5f);
                if (!aPreviousLevel.empty())
                {
                    // The parent comes from the finished level above, so no loop can arise and
                    // SetParent has to accept it. With false as the second argument the local
                    // values just written stay as they are.
                    EXPECT_TRUE(
                        p->SetParent(aPreviousLevel[oRandom.Int(0, (int)aPreviousLevel.size() - 1)], false));
                }
                aLevel.push_back(p);
            }
            // Replaced only once the level is complete, so nodes of one level never become each
            // other's parents.
            aPreviousLevel = aLevel;
        }
        // Starting clean means that a later change dirties just its own subtree, which gives the
        // tests trees with clean and dirty nodes side by side.
        UpdateAll();
    }
    void UpdateAll()
    {
        // The nodes are stored level by level, so a parent is updated before its children.
        for (auto& p : aNodes) p->Update();
    }
    Transform* Pick(MathRandom& oRandom) { return aNodes[oRandom.Int(0, (int)aNodes.size() - 1)].get(); }
};

// The flags of a transform and its ancestors, with an S for a shear, for
// failure messages.
std::string Chain(const Transform& o)
{
    std::string s;
    char aText[32];
    for (const Transform* p = &o; p; p = p->GetParent())
    {
        // The node itself comes first and its root last, as in "1f0000 <- 1f0004S". The longest
        // piece is 4 characters of arrow, 8 hex digits and the S, which fits the buffer.
        snprintf(aText, sizeof(aText), "%s%x%s", s.empty() ? "" : " <- ", (unsigned)p->iFlags,
                 p->oShear.IsZero() ? "" : "S");
        s += aText;
    }
    return s;
}

// One random setter call in a random space.
void Mutate(MathRandom& oRandom, Transform* p)
{
    const T::Space eSpace = (T::Space)oRandom.Int(0, 2);
    switch (oRandom.Int(0, 5))
    {
    case 0:
        p->Translate(oRandom.Vec(-3, 3), eSpace);
        break;
    case 1:
        p->SetTranslation(oRandom.Vec(-3, 3), eSpace);
        break;
    case 2:
        p->Rotate(oRandom.UnitQuaternion(), eSpace);
        break;
    case 3:
        p->SetRotation(oRandom.UnitQuaternion(), eSpace);
        break;
    case 4:
        p->RotateAround(oRandom.Vec(-3, 3), oRandom.UnitQuaternion(), eSpace);
        break;
    default:
        // As the scale binding does: store, raise the has-scale flag, invalidate.
        p->oScale.Set(RandomScale(oRandom), RandomScale(oRandom), RandomScale(oRandom));
        // Raised even if all three components came out as 1. Writing the field does not touch the
        // flags, so both the flag and the Invalidate below have to be done by hand.
        p->iFlags |= T::kFlagHasScale;
        p->Invalidate();
        break;
    }
}

// Everything a caller can ask of a transform in global space.
struct GlobalView
{
    // The answers are held by value, so a view taken while the node was dirty can still be
    // compared after the node has been updated.
    Vector3 oTranslation, aAxes[3], oDirection, oPoint, oPartialPoint, oLocalOfPoint;
    Quaternion oRotation, oRotationOfLocal;

    GlobalView(const Transform& o, const Vector3& p, const Quaternion& q, const bool aParts[4])
    {
        oTranslation = o.GetTranslation(T::kSpaceGlobal);
        oRotation = o.GetRotation(T::kSpaceGlobal);
        aAxes[0] = o.GetXAxis(T::kSpaceGlobal);
        aAxes[1] = o.GetYAxis(T::kSpaceGlobal);
        aAxes[2] = o.GetZAxis(T::kSpaceGlobal);
        oDirection = o.GetDirection(T::kSpaceGlobal);
        oPoint = p;
        o.LocalToGlobal(oPoint, true, true, true, true);
        oPartialPoint = p;
        // The four switches choose which parts of the transform take part. Random combinations
        // test that leaving a part out works the same on the dirty path and from the cache.
        o.LocalToGlobal(oPartialPoint, aParts[0], aParts[1], aParts[2], aParts[3]);
        oLocalOfPoint = p;
        o.GlobalToLocal(oLocalOfPoint, true, true, true, true);
        oRotationOfLocal = q;
        o.LocalToGlobal(oRotationOfLocal);
    }
};
} // namespace

// Asks each node the same questions twice, before and after UpdateAll, and expects equal answers.
// The dirty path composes the result through the parents while the cache holds it ready, so a rule
// changed in one of them alone shows up here.
TEST(TransformTest, DirtyPathQueriesEqualTheCachedValuesAfterUpdate)
{
    MathRandom oRandom(61);
    int iCompared = 0;
    for (int iTree = 0; iTree < 150; iTree++)
    {
        Tree oTree(oRandom, true, true);
        // The picks may hit the same node more than once. Nodes outside the changed subtrees stay
        // clean and are compared as well.
        for (int i = 0; i < 3; i++) Mutate(oRandom, oTree.Pick(oRandom));

        const Vector3 oPoint = oRandom.Vec(-2, 2);
        const Quaternion q = oRandom.UnitQuaternion();
        const bool aParts[4] = {oRandom.Bool(), oRandom.Bool(), oRandom.Bool(), oRandom.Bool()};
        std::vector<GlobalView> aDirty;
        // All views are taken before the first Update, because updating one node also cleans its
        // dirty ancestors and would take them off the dirty path.
        for (auto& p : oTree.aNodes) aDirty.emplace_back(*p, oPoint, q, aParts);
        oTree.UpdateAll();
        for (size_t i = 0; i < oTree.aNodes.size(); i++)
        {
            const Transform& o = *oTree.aNodes[i];
            ASSERT_FALSE(o.IsDirty());
            const GlobalView oClean(o, oPoint, q, aParts);
            const GlobalView& d = aDirty[i];
            SCOPED_TRACE(testing::Message() << "tree " << iTree << " node " << i << " chain " << Chain(o));
            // Positions get a tolerance that grows with their length; rotations, axes and
            // directions have unit length, so a fixed one is enough for them.
            ASSERT_TRUE(VecNear(oClean.oTranslation, d.oTranslation, Tolerance(oClean.oTranslation)));
            ASSERT_TRUE(QuatNear(oClean.oRotation, d.oRotation, 1e-4f));
            for (int k = 0; k < 3; k++) ASSERT_TRUE(VecNear(oClean.aAxes[k], d.aAxes[k], 1e-4f)) << k;
            ASSERT_TRUE(VecNear(oClean.oDirection, d.oDirection, 1e-4f));
            ASSERT_TRUE(VecNear(oClean.oPoint, d.oPoint, Tolerance(oClean.oPoint)));
            ASSERT_TRUE(VecNear(oClean.oPartialPoint, d.oPartialPoint, Tolerance(oClean.oPartialPoint)));
            ASSERT_TRUE(VecNear(oClean.oLocalOfPoint, d.oLocalOfPoint, Tolerance(oClean.oLocalOfPoint)));
            ASSERT_TRUE(QuatNear(oClean.oRotationOfLocal, d.oRotationOfLocal, 1e-4f));
            // The cache itself: the matrix places points as the dirty path
            // does, the axes are the rotation's, the inverse inverts.
            Vector3 oByMatrix = o.GetGlobalMatrix().TransformVector34(oPoint);
            ASSERT_TRUE(VecNear(d.oPoint, oByMatrix, Tolerance(oByMatrix)));
            // The product has to be the identity, which is what a default Matrix44 holds.
            ASSERT_TRUE(MatNear(Matrix44(), o.GetInverseGlobalMatrix() * o.GetGlobalMatrix(), 1e-3f));
            // Column 1 of a rotation matrix is the image of the Y axis, so the rotation from the
            // dirty path is checked against the cached axis.
            ASSERT_TRUE(VecNear(RotationOf(d.oRotation).GetColumn(1), oClean.aAxes[1], 1e-4f));
            iCompared++;
        }
    }
    // Even the smallest trees give 150 * 12 = 1800 nodes, so a lower count means that the trees
    // came out too small.
    EXPECT_GT(iCompared, 1500);
}

TEST(TransformTest, GlobalSettersAndConversionsInvertEachOther)
{
    // The shear is not undone by GlobalToLocal, so these trees have none.
    MathRandom oRandom(62);
    for (int iTree = 0; iTree < 150; iTree++)
    {
        Tree oTree(oRandom, false, true);
        for (int i = 0; i < 2; i++) Mutate(oRandom, oTree.Pick(oRandom));
        // About half the trees are cleaned first, so the setters are tried from both states.
        if (oRandom.Bool()) oTree.UpdateAll();
        // Parents are visited before their children and are moved on the way. Expected values are
        // therefore drawn afresh for each node and never carried over from the tree's first state.
        for (auto& pNode : oTree.aNodes)
        {
            Transform& o = *pNode;
            SCOPED_TRACE(testing::Message() << "tree " << iTree << " chain " << Chain(o));
            const Vector3 p = oRandom.Vec(-3, 3);
            Vector3 v = p;
            o.LocalToGlobal(v, true, true, true, true);
            o.GlobalToLocal(v, true, true, true, true);
            ASSERT_TRUE(VecNear(p, v, 1e-3f));

            const Vector3 oTarget = oRandom.Vec(-10, 10);
            o.SetTranslation(oTarget, T::kSpaceGlobal);
            ASSERT_TRUE(VecNear(oTarget, o.GetTranslation(T::kSpaceGlobal), Tolerance(oTarget)));
            const Vector3 oStep = oRandom.Vec(-3, 3);
            o.Translate(oStep, T::kSpaceGlobal);
            // The step is added to the target in global axes, whatever rotation and scale the
            // parents have.
            ASSERT_TRUE(VecNear(oTarget + oStep, o.GetTranslation(T::kSpaceGlobal), Tolerance(oTarget)));

            const Quaternion q = oRandom.UnitQuaternion();
            o.SetRotation(q, T::kSpaceGlobal);
            ASSERT_TRUE(QuatNear(q, o.GetRotation(T::kSpaceGlobal), 1e-4f));
            const Quaternion oTurn = oRandom.UnitQuaternion();
            o.Rotate(oTurn, T::kSpaceGlobal);
            // A global turn is multiplied on the left of the current rotation, and a local one
            // further down on the right. Swapping the sides would turn about the wrong axes.
            ASSERT_TRUE(QuatNear(oTurn * q, o.GetRotation(T::kSpaceGlobal), 1e-4f));
            const Quaternion oLocalTurn = oRandom.UnitQuaternion();
            o.Rotate(oLocalTurn, T::kSpaceLocal);
            ASSERT_TRUE(QuatNear(oTurn * q * oLocalTurn, o.GetRotation(T::kSpaceGlobal), 1e-4f));
            o.Update();
            // Asked again after the Update, so that the cached rotation is checked as well as the
            // one from the dirty path.
            ASSERT_TRUE(QuatNear(oTurn * q * oLocalTurn, o.GetRotation(T::kSpaceGlobal), 1e-4f));

            // Both at once, from a clean state: the pose is taken and the
            // subtree is dirty again.
            o.Update();
            const Vector3 oPlace = oRandom.Vec(-10, 10);
            const Quaternion oFacing = oRandom.UnitQuaternion();
            o.SetGlobalPose(oPlace, oFacing);
            ASSERT_TRUE(VecNear(oPlace, o.GetTranslation(T::kSpaceGlobal), Tolerance(oPlace)));
            ASSERT_TRUE(QuatNear(oFacing, o.GetRotation(T::kSpaceGlobal), 1e-4f));
            ASSERT_TRUE(o.IsDirty());
            for (const Transform* c = o.pFirstChild; c; c = c->pNextSibling) ASSERT_TRUE(c->IsDirty());

            Quaternion r = oRandom.UnitQuaternion();
            const Quaternion oStart = r;
            // The opposite order to the point above: first into local space, then back out.
            o.GlobalToLocal(r);
            o.LocalToGlobal(r);
            ASSERT_TRUE(QuatNear(oStart, r, 1e-4f));
        }
    }
}

// Moves, turns and scales the parent in turn and predicts the child's global pose from its flags.
// Each step except the last is undone before the next, so that the pose recorded at the start
// stays the base for all three.
TEST(TransformTest, MovingAParentMovesItsChildrenAsTheFlagsSay)
{
    MathRandom oRandom(63);
    for (int iCase = 0; iCase < 400; iCase++)
    {
        Transform oParent, oChild;
        oParent.oTranslation = oRandom.Vec(-5, 5);
        oParent.oRotation = oRandom.UnitQuaternion();
        const float fParentScale = oRandom.Uniform(0.5f, 2.0f);
        oParent.oScale.Set(fParentScale, fParentScale, fParentScale);
        oChild.iFlags = (oChild.iFlags & ~kInheritMask) | ((uint32)oRandom.Int(0, 31) << 16);
        oChild.oTranslation = oRandom.Vec(-5, 5);
        oChild.oRotation = oRandom.UnitQuaternion();
        oChild.SetParent(&oParent, false);
        oParent.Update();
        oChild.Update();
        const bool bT = oChild.iFlags & T::kFlagInheritTranslation,
                   bR = oChild.iFlags & T::kFlagInheritRotation, bS = oChild.iFlags & T::kFlagInheritScale,
                   bFR = oChild.iFlags & T::kFlagTranslationFollowsRotation,
                   bFS = oChild.iFlags & T::kFlagTranslationFollowsScale;
        SCOPED_TRACE(testing::Message() << "case " << iCase << " flags " << std::hex << oChild.iFlags);
        const Vector3 oPosition = oChild.GetTranslation(T::kSpaceGlobal);
        const Quaternion oRotation = oChild.GetRotation(T::kSpaceGlobal);
        const Vector3 oPivot = oParent.GetTranslation(T::kSpaceGlobal);

        // Checked on the dirty path, then again from the cache.
        auto Check = [&](const Vector3& oExpectedPosition, const Quaternion& oExpectedRotation)
        {
            // The change to the parent has left the child dirty, so the first pass composes the
            // answer. The Update at the end of that pass makes the second read the cache, and the
            // child is clean when Check returns.
            for (int iPass = 0; iPass < 2; iPass++)
            {
                ASSERT_TRUE(VecNear(oExpectedPosition, oChild.GetTranslation(T::kSpaceGlobal), 1e-3f))
                    << iPass;
                ASSERT_TRUE(QuatNear(oExpectedRotation, oChild.GetRotation(T::kSpaceGlobal), 1e-4f)) << iPass;
                oChild.Update();
            }
        };

        const Vector3 d = oRandom.Vec(-3, 3);
        oParent.Translate(d, T::kSpaceGlobal);
        // The child follows the parent's move only if it inherits translation; its rotation is
        // untouched either way.
        Check(bT ? oPosition + d : oPosition, oRotation);
        oParent.Translate(-d, T::kSpaceGlobal);
        oParent.Update();

        const Quaternion q = oRandom.UnitQuaternion();
        oParent.Rotate(q, T::kSpaceGlobal);
        // The child's offset from the parent turns about the parent's position. With the pivot at
        // (1, 0, 0), the child at (3, 0, 0) and a quarter turn about Z, the offset (2, 0, 0)
        // becomes (0, 2, 0) and the child lands on (1, 2, 0).
        const Vector3 oTurned = oPivot + RotationOf(q).TransformVector33(oPosition - oPivot);
        // The position needs both flags: without the following one, the offset keeps its direction
        // and the parent's own position does not change in a turn. The rotation depends on its own
        // flag alone.
        Check(bT && bFR ? oTurned : oPosition, bR ? q * oRotation : oRotation);
        oParent.Rotate(q.GetInverse(), T::kSpaceGlobal);
        oParent.Update();
        // The child has to be clean here because the next step reads its cached global matrix.
        oChild.Update();

        const float k = oRandom.Uniform(0.5f, 2.0f);
        const float fColumnBefore = oChild.GetGlobalMatrix().GetColumn(0).GetLength();
        oParent.oScale *= k;
        // The scale was written directly, so the parent and its subtree must be marked dirty by
        // hand or the child would go on answering from its old cache.
        oParent.Invalidate();
        // The parent's position stays and only the distance to it grows. With k = 2, the pivot at
        // (1, 0, 0) and the child at (3, 0, 0), the child moves to (5, 0, 0).
        Check(bT && bFS ? oPivot + (oPosition - oPivot) * k : oPosition, oRotation);
        const float fColumnAfter = oChild.GetGlobalMatrix().GetColumn(0).GetLength();
        // The length of column 0 is the child's total scale along its X axis. It changes by k only
        // if scale and rotation are both inherited; with either one missing it stays the same.
        ASSERT_NEAR(bS && bR ? k * fColumnBefore : fColumnBefore, fColumnAfter, 1e-4f);
    }
}

// Moves c between parents with the second argument of SetParent true, and follows a probe point:
// the place where c puts it before the move must be where c puts it afterwards.
TEST(TransformTest, SetParentKeepingTheGlobalPlacement)
{
    MathRandom oRandom(64);
    for (int iCase = 0; iCase < 300; iCase++)
    {
        Transform a, b, c;
        for (Transform* p : {&a, &b})
        {
            p->oTranslation = oRandom.Vec(-5, 5);
            p->oRotation = oRandom.UnitQuaternion();
            // The parents are scaled uniformly because a rotated parent with uneven scale can turn
            // the child's placement into a shear, which translation, rotation and scale alone
            // cannot express.
            const float s = oRandom.Uniform(0.5f, 2.0f);
            p->oScale.Set(s, s, s);
        }
        c.oTranslation = oRandom.Vec(-5, 5);
        c.oRotation = oRandom.UnitQuaternion();
        c.oScale = Vector3(RandomScale(oRandom), RandomScale(oRandom), RandomScale(oRandom));
        // Fields written directly take effect from the next Update.
        a.Update();
        b.Update();
        b.SetParent(&a, oRandom.Bool());
        c.Update();
        // Goes from root to a, then deeper to b, which hangs under a, then back to root and under
        // b again. The cast gives all entries of the list one type.
        for (Transform* pNewParent : {&a, &b, (Transform*)nullptr, &b})
        {
            if (oRandom.Bool()) c.Update(); // with and without a clean cache
            Matrix44 oBefore;
            Vector3 oProbe = oRandom.Vec(-1, 1);
            Vector3 oExpected = oProbe;
            c.LocalToGlobal(oExpected, true, true, true, true);
            ASSERT_TRUE(c.SetParent(pNewParent, true));
            EXPECT_EQ(pNewParent, c.GetParent());
            // The point after the move is computed from the fresh cache, while the one before may
            // have come from the dirty path.
            c.Update();
            c.LocalToGlobal(oProbe, true, true, true, true);
            ASSERT_TRUE(VecNear(oExpected, oProbe, 1e-3f)) << iCase;
        }
    }
}

// Builds a with the children b and c, and d under b, and follows the links and the dirty flag
// through linking, moving, unlinking and destruction.
TEST(TransformTest, TreeLinksAndInvalidation)
{
    Transform a, b, c, d;
    EXPECT_TRUE(a.IsDirty()) << "a new transform is dirty";
    EXPECT_EQ(T::kFlagsDefaultInheritance | T::kFlagDirty, a.iFlags);
    ASSERT_TRUE(b.SetParent(&a, false));
    ASSERT_TRUE(c.SetParent(&a, false));
    ASSERT_TRUE(d.SetParent(&b, false));
    EXPECT_EQ(&c, a.pFirstChild) << "new children go to the head of the list";
    EXPECT_EQ(&b, c.pNextSibling);
    d.Update();
    EXPECT_FALSE(a.IsDirty()) << "Update updates a dirty parent first";
    EXPECT_FALSE(b.IsDirty());
    // Update climbs to the ancestors only, so c, a sibling of b, is left dirty.
    EXPECT_TRUE(c.IsDirty());
    c.Update();

    // Setting the current parent again changes nothing, not even the dirty flag.
    EXPECT_TRUE(d.SetParent(&b, true));
    EXPECT_FALSE(d.IsDirty());
    // A transform cannot go under itself or its descendants.
    EXPECT_FALSE(a.SetParent(&d, false));
    EXPECT_FALSE(a.SetParent(&a, true));
    // The refused calls must leave a as it was, a root.
    EXPECT_EQ(nullptr, a.GetParent());

    a.Translate(Vector3(1, 0, 0), T::kSpaceParent);
    // A change spreads down to all descendants, here the whole tree.
    for (Transform* p : {&a, &b, &c, &d}) EXPECT_TRUE(p->IsDirty());
    for (Transform* p : {&a, &b, &c, &d}) p->Update();
    b.Invalidate();
    // Invalidating b reaches down to d, but neither up to a nor across to c.
    EXPECT_FALSE(a.IsDirty());
    EXPECT_FALSE(c.IsDirty());
    EXPECT_TRUE(d.IsDirty());

    // Unlinking from the middle of the child list keeps the others.
    ASSERT_TRUE(c.SetParent(nullptr, false));
    // c headed the list, so b takes its place as first child and has no sibling after it.
    EXPECT_EQ(&b, a.pFirstChild);
    EXPECT_EQ(nullptr, b.pNextSibling);
    {
        // A destroyed parent leaves its children as roots.
        Transform oTemporary;
        ASSERT_TRUE(c.SetParent(&oTemporary, false));
    }
    EXPECT_EQ(nullptr, c.GetParent());
    {
        Transform oChild;
        ASSERT_TRUE(oChild.SetParent(&c, false));
    }
    EXPECT_EQ(nullptr, c.pFirstChild) << "a destroyed child unlinks itself";

    // A chain deeper than any stack would allow for recursion (linked by
    // hand: SetParent walks up the chain to refuse loops).
    std::vector<std::unique_ptr<Transform>> aChain;
    aChain.emplace_back(new Transform());
    // Hand linking needs the parent pointer, the has-parent flag and the parent's first child
    // together. Each node has one child at most, so sibling links are not needed. Through
    // SetParent the walks up the chain would add up to about 200000 * 200000 / 2, or 20 billion
    // steps.
    for (int i = 0; i < 200000; i++)
    {
        Transform* pParentNode = aChain.back().get();
        aChain.emplace_back(new Transform());
        aChain.back()->pParent = pParentNode;
        aChain.back()->iFlags |= T::kFlagHasParent;
        pParentNode->pFirstChild = aChain.back().get();
    }
    // Cleared by hand on the whole chain, so that a dirty last node can only come from the
    // Invalidate on the first.
    for (auto& p : aChain) p->iFlags &= ~T::kFlagDirty;
    aChain[0]->Invalidate();
    EXPECT_TRUE(aChain.back()->IsDirty());
    while (!aChain.empty()) aChain.pop_back(); // children first
}

TEST(TransformTest, WorkedCases)
{
    // A root answers its stored translation; a dirty child the composed one.
    Transform oParent, oChild;
    oParent.SetTranslation(Vector3(10, 0, 0), T::kSpaceParent);
    EXPECT_EQ(Vector3(10, 0, 0), oParent.GetTranslation(T::kSpaceGlobal));
    oChild.SetTranslation(Vector3(5, 0, 0), T::kSpaceParent);
    oChild.SetParent(&oParent, false);
    // 10 from the parent plus 5 of its own, without any Update before it. In its own space the
    // child sits at the origin, hence the zero below.
    EXPECT_EQ(Vector3(15, 0, 0), oChild.GetTranslation(T::kSpaceGlobal));
    EXPECT_EQ(Vector3(5, 0, 0), oChild.GetTranslation(T::kSpaceParent));
    EXPECT_EQ(Vector3(0, 0, 0), oChild.GetTranslation(T::kSpaceLocal));
    // The parent's scale is 1, so the answers are the same with and without inherited scale. The
    // two inner passes cover the dirty path and then the cache.
    for (bool bInheritScale : {true, false})
    {
        if (!bInheritScale) oChild.iFlags &= ~T::kFlagInheritScale;
        for (int iPass = 0; iPass < 2; iPass++)
        {
            Vector3 v(0, 0, 0);
            oChild.LocalToGlobal(v, true, true, true, true);
            EXPECT_EQ(Vector3(15, 0, 0), v);
            v.Set(15, 0, 0);
            oChild.GlobalToLocal(v, true, true, true, true);
            EXPECT_EQ(Vector3(0, 0, 0), v);
            oChild.Update();
        }
        // Makes the child dirty again, so that the first pass of the next round takes the dirty
        // path too.
        oChild.Invalidate();
    }

    Vector3 oInParent(5, 0, 0);
    // Applies the parent's transform without the child's own translation: 5 + 10 = 15, where going
    // through the child as well would give 20.
    oChild.ParentToGlobal(oInParent, true, true, true, true);
    EXPECT_EQ(Vector3(15, 0, 0), oInParent);
    oChild.GlobalToParent(oInParent, true, true, true, true);
    EXPECT_EQ(Vector3(5, 0, 0), oInParent);
    oParent.ParentToGlobal(oInParent, true, true, true, true);
    EXPECT_EQ(Vector3(5, 0, 0), oInParent) << "nothing without a parent";

    // HasRotation through the parent links.
    Transform oGrand, oMiddle, oLeaf;
    oMiddle.SetParent(&oGrand, false);
    oLeaf.SetParent(&oMiddle, false);
    for (Transform* p : {&oGrand, &oMiddle, &oLeaf}) p->Update();
    EXPECT_FALSE(oGrand.HasRotation(T::kSpaceGlobal));
    EXPECT_FALSE(oLeaf.HasRotation(T::kSpaceGlobal));
    oGrand.SetRotation(AxisAngle(Vector3(0, 1, 0), 0.5f), T::kSpaceParent);
    // The leaf has no rotation of its own but sees the one two levels up, in global space only.
    EXPECT_TRUE(oLeaf.HasRotation(T::kSpaceGlobal));
    EXPECT_FALSE(oLeaf.HasRotation(T::kSpaceParent));
    EXPECT_FALSE(oGrand.HasRotation(T::kSpaceLocal));
    EXPECT_TRUE(oGrand.HasTranslation(T::kSpaceGlobal) == false);

    // Uniform scale: (1 + 2 + 3)/3 under an inherited 2.
    oMiddle.oScale.Set(2, 2, 2);
    oLeaf.oScale.Set(1, 2, 3);
    // The leaf's average of 2 times the middle node's 2 gives 4. Once the leaf stops inheriting
    // scale, its own 2 remains.
    EXPECT_FLOAT_EQ(4.0f, oLeaf.GetGlobalUniformScale());
    oLeaf.iFlags &= ~T::kFlagInheritScale;
    EXPECT_FLOAT_EQ(2.0f, oLeaf.GetGlobalUniformScale());

    // Update's flags: translation and shear exact, scale within 0.001.
    Transform o;
    // Off from 1 by 0.0005, which is inside the limit and leaves the flag clear; 1.002 further
    // down is outside and raises it.
    o.oScale.Set(1.0005f, 1, 1);
    o.Update();
    EXPECT_EQ(0u, o.iFlags &
                      (T::kFlagHasTranslation | T::kFlagHasRotation | T::kFlagHasScale | T::kFlagHasShear));
    o.oScale.Set(1.002f, 1, 1);
    o.oShear.Set(0, 1e-9f, 0);
    // The negated identity quaternion is the same rotation as the identity, so it must not count
    // as having one.
    o.oRotation = Quaternion(0, 0, 0, -1);
    o.Update();
    // The mask covers bits 2 to 5, so this also proves that the translation and rotation flags,
    // bits 2 and 3, are clear.
    EXPECT_EQ(T::kFlagHasScale | T::kFlagHasShear, o.iFlags & 0x3C);
    // The setters raise the flags even for zero values.
    o.SetTranslation(Vector3(), T::kSpaceParent);
    o.SetRotation(Quaternion(), T::kSpaceParent);
    EXPECT_EQ(T::kFlagHasTranslation | T::kFlagHasRotation, o.iFlags & 0xC);
    // Unknown spaces do nothing.
    o.Update();
    o.Translate(Vector3(1, 1, 1), (T::Space)7);
    // Still clean after the call, so the unknown space has not even invalidated the transform.
    EXPECT_FALSE(o.IsDirty());
    EXPECT_EQ(Vector3(), o.GetTranslation((T::Space)7));
}

TEST(TransformTest, RotationSettersTargetAndInterpolation)
{
    MathRandom oRandom(65);
    Transform o;
    o.SetRotation(oRandom.UnitQuaternion(), T::kSpaceParent);
    const Quaternion oStart = o.GetRotation(T::kSpaceParent);
    const Quaternion q = oRandom.UnitQuaternion();
    o.Rotate(q, T::kSpaceLocal);
    o.Rotate(q.GetInverse(), T::kSpaceLocal);
    // A local turn followed by its inverse has to cancel out, whatever the starting rotation.
    EXPECT_TRUE(QuatNear(oStart, o.GetRotation(T::kSpaceParent), 1e-6f));

    // RotateAround moves the translation only: the turn is TransformVector's.
    o.SetTranslation(Vector3(2, 0, 0), T::kSpaceParent);
    const Quaternion oQuarter = AxisAngle(Vector3(0, 0, 1), Math::kHalfPi);
    const Quaternion oHeldByRotateAround = o.GetRotation(T::kSpaceParent);
    o.RotateAround(Vector3(1, 0, 0), oQuarter, T::kSpaceParent);
    // From (2, 0, 0) the offset to the pivot is (1, 0, 0). The quarter turn about Z makes it (0,
    // 1, 0), and adding the pivot gives (1, 1, 0).
    EXPECT_TRUE(VecNear(Vector3(1, 1, 0), o.GetTranslation(T::kSpaceParent), 1e-6f));
    o.RotateAround(Vector3(0, 0, 0), oQuarter, T::kSpaceLocal);
    o.RotateAround(Vector3(0, 0, 0), oQuarter, T::kSpaceGlobal);
    EXPECT_EQ(oHeldByRotateAround, o.GetRotation(T::kSpaceParent));

    // Target turns -Z towards the point, keeping up in the Y-Z plane.
    Transform t;
    t.SetTranslation(Vector3(1, 2, 3), T::kSpaceParent);
    // The point lies 10 units down -Z from the position, so the result is the unrotated frame,
    // with Y still up.
    t.Target(Vector3(1, 2, -7), Vector3(0, 1, 0), 1.0f, T::kSpaceGlobal);
    EXPECT_TRUE(VecNear(Vector3(0, 0, -1), t.GetDirection(T::kSpaceGlobal), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(0, 1, 0), t.GetYAxis(T::kSpaceGlobal), 1e-6f));
    for (int iCase = 0; iCase < 200; iCase++)
    {
        const Vector3 oPoint = oRandom.Vec(-10, 10);
        const Vector3 oUp = oRandom.Vec(-1, 1);
        // Points very close to the position are left out, since small rounding errors would swing
        // the direction too far for the tolerance.
        if ((oPoint - Vector3(1, 2, 3)).GetLength() < 0.5f) continue;
        t.Target(oPoint, oUp, 1.0f, T::kSpaceGlobal);
        const Vector3 oLook = (oPoint - Vector3(1, 2, 3)).Normalize();
        ASSERT_TRUE(VecNear(oLook, t.GetDirection(T::kSpaceGlobal), 1e-4f));
        // The Y axis cannot match a random up vector exactly, but it must not point away from it.
        // The small negative limit allows for rounding when the two are perpendicular.
        ASSERT_GE(t.GetYAxis(T::kSpaceGlobal).Dot(oUp), -1e-4f);
    }
    // No change: the point is the position, up is null, the factor negative.
    const Quaternion oHeld = t.GetRotation(T::kSpaceParent);
    t.Target(Vector3(1, 2, 3), Vector3(0, 1, 0), 1.0f, T::kSpaceGlobal);
    t.Target(Vector3(5, 5, 5), Vector3(0, 0, 0), 1.0f, T::kSpaceGlobal);
    t.Target(Vector3(5, 5, 5), Vector3(0, 1, 0), -0.5f, T::kSpaceGlobal);
    // Compared exactly: the three calls must leave the rotation alone, not recompute it to nearly
    // the same value.
    EXPECT_EQ(oHeld, t.GetRotation(T::kSpaceParent));
    // Straight along up: the frame is built from the X axis.
    t.SetRotation(Quaternion(), T::kSpaceParent);
    t.Target(Vector3(1, 12, 3), Vector3(0, 1, 0), 1.0f, T::kSpaceGlobal);
    EXPECT_TRUE(VecNear(Vector3(0, 1, 0), t.GetDirection(T::kSpaceGlobal), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(1, 0, 0), t.GetXAxis(T::kSpaceGlobal), 1e-6f));
    // A factor below 1 turns part of the way.
    t.SetRotation(Quaternion(), T::kSpaceParent);
    t.Target(Vector3(11, 2, 3), Vector3(0, 1, 0), 0.5f, T::kSpaceGlobal);
    // The frame looks along -Z and the point lies along +X, 90 degrees away. Half of that is 45
    // degrees, so both components have the size 0.7071.
    EXPECT_TRUE(VecNear(Vector3(0.70710678f, 0, -0.70710678f), t.GetDirection(T::kSpaceGlobal), 1e-5f));
    // In parent space, the point is taken through the parent.
    Transform oParent;
    oParent.SetTranslation(Vector3(0, 0, 100), T::kSpaceParent);
    t.SetParent(&oParent, false);
    t.SetTranslation(Vector3(), T::kSpaceParent);
    // Through the parent the point is at global (0, 0, 95) and the transform at (0, 0, 100), so
    // the direction is -Z.
    t.Target(Vector3(0, 0, -5), Vector3(0, 1, 0), 1.0f, T::kSpaceParent);
    EXPECT_TRUE(VecNear(Vector3(0, 0, -1), t.GetDirection(T::kSpaceGlobal), 1e-6f));

    // Interpolation clamps its factor and takes the shorter arc.
    Transform i;
    i.InterpolateTranslation(Vector3(0, 0, 0), Vector3(10, 0, 0), T::kSpaceParent, 0.25f);
    EXPECT_EQ(Vector3(2.5f, 0, 0), i.GetTranslation(T::kSpaceParent));
    // The factor 3 is cut to 1 and gives the end point, not (30, 0, 0).
    i.InterpolateTranslation(Vector3(0, 0, 0), Vector3(10, 0, 0), T::kSpaceParent, 3.0f);
    EXPECT_EQ(Vector3(10, 0, 0), i.GetTranslation(T::kSpaceParent));
    const Quaternion a = AxisAngle(Vector3(0, 1, 0), 0.0f), b = AxisAngle(Vector3(0, 1, 0), 1.0f);
    // Both b and -b stand for a turn of 1 radian, but -b lies on the far side of a. Taking the
    // shorter arc still gives 0.5 radian at the middle.
    i.InterpolateRotation(a, -b, T::kSpaceParent, 0.5f);
    EXPECT_TRUE(QuatNear(AxisAngle(Vector3(0, 1, 0), 0.5f), i.GetRotation(T::kSpaceParent), 1e-6f));
    // The negative factor is cut to 0, which gives the start rotation.
    i.InterpolateRotation(a, b, T::kSpaceParent, -1.0f);
    EXPECT_TRUE(QuatNear(a, i.GetRotation(T::kSpaceParent), 1e-7f));
}

TEST(TransformTest, SphereConversions)
{
    Transform oParent, o;
    oParent.SetTranslation(Vector3(0, 10, 0), T::kSpaceParent);
    o.SetParent(&oParent, false);
    o.SetTranslation(Vector3(1, 0, 0), T::kSpaceParent);
    o.oScale.Set(2, 3, 1);
    o.Update();

    Sphere s(Vector3(1, 1, 1), 2.0f);
    o.LocalToGlobal(s);
    // The centre is scaled to (2, 3, 1), then moved by (1, 0, 0) and by the parent's (0, 10, 0).
    // The radius takes the largest scale: 2 * 3 = 6.
    EXPECT_TRUE(VecNear(Vector3(3, 13, 1), s.oCenter, 1e-5f));
    EXPECT_EQ(6.0f, s.fRadius) << "the largest own scale";
    o.GlobalToLocal(s);
    EXPECT_TRUE(VecNear(Vector3(1, 1, 1), s.oCenter, 1e-5f));
    // (1, 1, 1) scaled to the radius, divided by the scale.
    const float c = 6.0f / std::sqrt(3.0f);
    // The way back does not restore the radius of 2. With c = 3.4641 the scaled vector is (1.7321,
    // 1.1547, 3.4641), and its length is about 4.0415.
    EXPECT_NEAR(std::sqrt(c * c / 4 + c * c / 9 + c * c), s.fRadius, 1e-5f);

    Sphere p(Vector3(1, 1, 1), 1.0f);
    o.LocalToParent(p);
    EXPECT_TRUE(VecNear(Vector3(3, 3, 1), p.oCenter, 1e-5f));
    const float u = 1.0f / std::sqrt(3.0f);
    // Here the radius is not multiplied by the largest scale, which would give 3. A vector of
    // radius length along (1, 1, 1) is scaled and measured: the square root of (4 + 9 + 1) / 3,
    // about 2.1602.
    EXPECT_NEAR(std::sqrt(4 * u * u + 9 * u * u + u * u), p.fRadius, 1e-5f);
    const Sphere oKept = p;
    o.ParentToLocal(p);
    EXPECT_EQ(oKept.oCenter, p.oCenter);
    Ray3 r(Vector3(1, 2, 3), Vector3(0, 0, 1), 2.0f);
    o.LocalToGlobal(r);
    EXPECT_EQ(Vector3(1, 2, 3), r.oOrigin);
}
