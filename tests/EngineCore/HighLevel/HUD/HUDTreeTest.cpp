// The HUD tree: tags, destruction and the references it clears, the
// consistency check and Reset, z order, focus, the modal stack, and the
// destruction of deep trees.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDTimer.h"

#include "EngineCore/LowLevel/Core/Log.h"

using namespace Torvane::EngineCore;
using QelTest::LogCapture;

namespace
{

class HUDTreeTest : public QelTest::HUDTreeFixture
{
};

TEST_F(HUDTreeTest, TagsNameOneComponentEachAndNullTagsNone)
{
    LogCapture oLog;
    HUDElement* pA = Make(HUDElement::kTypeLabel, "Menu.title");
    HUDElement* pEmpty = Make(HUDElement::kTypeLabel, "");
    HUDElement* pU1 = Make(HUDElement::kTypeLabel);
    HUDElement* pU2 = Make(HUDElement::kTypeLabel);
    ASSERT_TRUE(pA && pEmpty && pU1 && pU2);
    EXPECT_NE(pU1, pU2);
    EXPECT_EQ(0u, oLog.Count('W'));

    // Taken tags, the empty one included, are refused with a creation
    // warning of category 0; the tags keep their components.
    for (const char* pTag : {"Menu.title", ""})
    {
        oLog.Clear();
        const uint32 n = pTree->GetElementCount();
        EXPECT_EQ(nullptr, pTree->CreateElement(HUDElement::kTypeButton, pTag)) << pTag;
        EXPECT_EQ(n, pTree->GetElementCount());
        ASSERT_EQ(1u, oLog.Lines().size());
        EXPECT_EQ('W', oLog.Lines()[0].cLevel);
        EXPECT_EQ(0, oLog.Lines()[0].iCategory);
        EXPECT_EQ(std::string("Could not create component : tag '") + pTag + "' already in use",
                  oLog.Lines()[0].sText);
    }
    EXPECT_EQ(pA, pTree->GetElementFromTag("Menu.title"));
    EXPECT_EQ(pEmpty, pTree->GetElementFromTag(""));
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("menu.title")) << "tags are case-sensitive";
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("Menu.titl"));
    EXPECT_EQ(nullptr, pTree->GetElementFromTag(nullptr));

    EXPECT_STREQ("Menu.title", pTree->GetElementTag(pA));
    EXPECT_STREQ("", pTree->GetElementTag(pEmpty));
    EXPECT_EQ(nullptr, pTree->GetElementTag(pU1));
    EXPECT_EQ(nullptr, pTree->GetElementTag(nullptr));

    // A component of another tree is foreign here, whatever its tag.
    HUDTree* pOther = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pOther, true, 0));
    HUDElement* pForeign = pOther->CreateElement(HUDElement::kTypeLabel, "Menu.title");
    ASSERT_NE(nullptr, pForeign);
    EXPECT_EQ(nullptr, pTree->GetElementTag(pForeign));
    EXPECT_FALSE(pTree->IsElementValid(pForeign));
    EXPECT_TRUE(pOther->IsElementValid(pForeign));
    pOther->Release();

    // A destroyed component's tag is free again.
    pTree->DestroyElement(pA);
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("Menu.title"));
    EXPECT_NE(nullptr, Make(HUDElement::kTypeButton, "Menu.title"));

    // Actions follow the same rules in their own table.
    oLog.Clear();
    HUDAction* pAction = pTree->CreateAction("Menu.title");
    ASSERT_NE(nullptr, pAction);
    EXPECT_EQ(nullptr, pTree->CreateAction("Menu.title"));
    EXPECT_TRUE(oLog.Has('W', "Could not create action : tag 'Menu.title' already in use"));
    EXPECT_NE(nullptr, pTree->CreateAction(nullptr));
    EXPECT_NE(nullptr, pTree->CreateAction(nullptr));
    EXPECT_EQ(pAction, pTree->GetActionFromTag("Menu.title"));
    EXPECT_STREQ("Menu.title", pTree->GetActionTag(pAction));
}

TEST_F(HUDTreeTest, OnlyTheTreesOwnLiveActionsAreStartedAndStopped)
{
    HUDAction* pAction = pTree->CreateAction("act");
    HUDAction* pGone = pTree->CreateAction("gone");
    pTree->DestroyAction(pGone);
    HUDTree* pOther = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pOther, true, 0));
    HUDAction* pForeign = pOther->CreateAction("act");

    // Neither a destroyed action nor another tree's is looked at.
    EXPECT_FALSE(pTree->CallAction(pGone));
    EXPECT_FALSE(pTree->CallAction(pForeign));
    EXPECT_FALSE(pTree->CallAction(nullptr));
    pTree->StopAction(pGone, false);
    pTree->StopAction(pForeign, false);
    EXPECT_EQ(nullptr, pTree->GetActionFromTag("gone"));
    EXPECT_EQ(nullptr, pTree->GetActionTag(pForeign));

    EXPECT_TRUE(pTree->CallAction(pAction));
    EXPECT_FALSE(pTree->CallAction(pAction)) << "already running";
    EXPECT_EQ(1u, pTree->GetRunningActionCount());
    pTree->DestroyAction(pAction);
    EXPECT_EQ(0u, pTree->GetRunningActionCount());
    EXPECT_FALSE(pTree->IsActionValid(pAction));
    pOther->Release();
}

TEST_F(HUDTreeTest, DestroyingAComponentClearsEveryReferenceTheTreeKeeps)
{
    HUDElement* pVictim = Make(HUDElement::kTypeButton, "victim");
    HUDElement* pOther = Make(HUDElement::kTypeButton, "other");
    HUDTree::InputElements& o = pTree->GetInputElements();
    HUDElement** aSlots[] = {&o.pPreviousHovered, &o.pPreviousFocused, &o.pFocused,
                             &o.pPressed,         &o.pCaptured,        &o.pHovered};
    for (uint32 iSlot = 0; iSlot < 6; iSlot++)
    {
        // One slot names the victim, the others the other component.
        for (uint32 k = 0; k < 6; k++) *aSlots[k] = k == iSlot ? pVictim : pOther;
        ASSERT_TRUE(pTree->EnterModalLoop(pVictim));
        pTree->DestroyElement(pVictim);
        for (uint32 k = 0; k < 6; k++) EXPECT_EQ(k == iSlot ? nullptr : pOther, *aSlots[k]) << iSlot << " " << k;
        EXPECT_FALSE(pTree->IsElementValid(pVictim));
        EXPECT_EQ(0u, pTree->GetModalElements().GetCount());
        EXPECT_EQ(std::vector<std::string>{"other"}, Tags(pTree->GetTopLevelElements()));
        EXPECT_EQ(nullptr, pTree->GetElementFromTag("victim"));
        pVictim = Make(HUDElement::kTypeButton, "victim");
    }
    // A second destruction of the same pointer, null and foreign pointers
    // are ignored.
    HUDElement* pGone = pVictim;
    pTree->DestroyElement(pVictim);
    pTree->DestroyElement(pGone);
    pTree->DestroyElement(nullptr);
    EXPECT_EQ(1u, pTree->GetElementCount());
    o = HUDTree::InputElements();
}

TEST_F(HUDTreeTest, DestroyingAnActionEmptiesEverySlotThatNamesItAndNoOther)
{
    HUDAction* pDead = pTree->CreateAction("dead");
    HUDAction* pKept = pTree->CreateAction("kept");
    HUDElement* pButton = Make(HUDElement::kTypeButton, "button");
    HUDElement* pEdit = Make(HUDElement::kTypeEdit, "edit");
    for (uint32 i = 0; i < HUDElement::kEventSlotCount; i++)
    {
        pButton->aEventActions[i] = i % 2 ? pKept : pDead;
        pEdit->aEventActions[i] = i % 2 ? pDead : pKept;
    }
    pButton->pPrimaryAction = pDead;
    pButton->pSecondaryAction = pKept;
    pEdit->pSecondaryAction = pDead;
    HUDTimer* pTimer = pTree->CreateTimer("timer");
    HUDTimer* pOther = pTree->CreateTimer("other");
    pTimer->pAction = pDead;
    pOther->pAction = pKept;
    pTree->SetDefaultOnClickAction(pDead);
    pTree->SetDefaultOnClickedAction(pKept);

    pTree->DestroyAction(pDead);
    for (uint32 i = 0; i < HUDElement::kEventSlotCount; i++)
    {
        EXPECT_EQ(i % 2 ? pKept : nullptr, pButton->aEventActions[i]) << i;
        EXPECT_EQ(i % 2 ? nullptr : pKept, pEdit->aEventActions[i]) << i;
    }
    EXPECT_EQ(nullptr, pButton->pPrimaryAction);
    EXPECT_EQ(pKept, pButton->pSecondaryAction);
    EXPECT_EQ(nullptr, pEdit->pSecondaryAction);
    EXPECT_EQ(nullptr, pTimer->pAction);
    EXPECT_EQ(pKept, pOther->pAction);
    EXPECT_EQ(nullptr, pTree->GetDefaultOnClickAction());
    EXPECT_EQ(pKept, pTree->GetDefaultOnClickedAction());
    EXPECT_TRUE(pTree->CheckValidity());

    // A new action, wherever it lands, is started by none of the emptied
    // slots.
    HUDAction* pNew = pTree->CreateAction("new");
    ASSERT_NE(nullptr, pNew);
    pTimer->Start();
    pTimer->fPeriod = 0.0f;
    pTree->RunOneFrame(0.1f);
    EXPECT_FALSE(pTree->IsActionRunning(pNew));
}

TEST_F(HUDTreeTest, CheckValidityReportsEachDanglingReferenceAndIsTrueAfterReset)
{
    HUDElement* pBox = Make(HUDElement::kTypeContainer, "box");
    HUDElement* pChild = Make(HUDElement::kTypeLabel, "child");
    HUDElement* pOrphan = Make(HUDElement::kTypeLabel, "orphan");
    HUDElement* pGone = Make(HUDElement::kTypeLabel, "gone");
    ASSERT_TRUE(pBox->ContainerAddChild(pChild));
    EXPECT_TRUE(pTree->CheckValidity());
    // Destroyed before the components below are made: one of them may take
    // its memory, and must not be taken for it.
    const uint32 iGoneSerial = pGone->iSerial;
    pTree->DestroyElement(pGone);

    // Action slots: which ones each kind has checked, and the four event
    // slots that templates fill (the four arrows are not checked).
    HUDAction* pDead = pTree->CreateAction("dead");
    const struct
    {
        uint8 iKind;
        int iReported; // of primary + secondary
    } aKinds[] = {{HUDElement::kTypeButton, 2}, {HUDElement::kTypeCheck, 2}, {HUDElement::kTypeList, 1},
                  {HUDElement::kTypeEdit, 1},   {HUDElement::kTypeSlider, 1}, {HUDElement::kTypeLabel, 0},
                  {HUDElement::kTypeMovie, 0}};
    std::vector<HUDElement*> aHolders;
    for (const auto& k : aKinds) aHolders.push_back(Make(k.iKind));
    HUDElement* pEvents = Make(HUDElement::kTypeLabel);
    // A later component at the destroyed one's address, made certain.
    HUDElement* pReused = Make(HUDElement::kTypeLabel, "reused");
    EXPECT_TRUE(pTree->CheckValidity());
    pTree->DestroyAction(pDead);

    // References that only direct writes to the record can leave behind
    // (written last: a sort would follow the dead child); destroying an
    // action empties the slots that name it.
    for (HUDElement* p : aHolders) p->pPrimaryAction = p->pSecondaryAction = pDead;
    for (uint32 i = 0; i < HUDElement::kEventSlotCount; i++) pEvents->aEventActions[i] = pDead;
    pOrphan->pParent = pReused;
    pOrphan->iParentSerial = iGoneSerial;
    ASSERT_GE(pBox->aChildren.Add(pReused), 0);

    LogCapture oLog;
    EXPECT_FALSE(pTree->CheckValidity());
    std::vector<std::string> aExpected = {
        "Component " + std::to_string(IndexOf(pOrphan)) +
            " has a parent that have been destroyed but that is already referenced",
        "Component " + std::to_string(IndexOf(pBox)) +
            " has a child that have been destroyed but that is already referenced"};
    // Step 7 walks the components in address order.
    for (uint32 i = 0; i < pTree->GetElementCount(); i++)
    {
        const HUDElement* p = pTree->GetElementAt(i);
        int n = p == pEvents ? 4 : 0;
        for (size_t k = 0; k < aHolders.size(); k++) n += aHolders[k] == p ? aKinds[k].iReported : 0;
        for (int r = 0; r < n; r++)
            aExpected.push_back("Component " + std::to_string(i) + " is referencing an action that has been destroyed");
    }
    EXPECT_EQ(aExpected, oLog.Texts('W'));
    for (const QelTest::LogLine& l : oLog.Lines()) EXPECT_EQ(1, l.iCategory) << l.sText;

    // The check repairs nothing: it reports the same again.
    oLog.Clear();
    EXPECT_FALSE(pTree->CheckValidity());
    EXPECT_EQ(aExpected, oLog.Texts('W'));

    pOrphan->pParent = nullptr;
    oLog.Clear();
    pTree->Reset();
    EXPECT_TRUE(pTree->CheckValidity());
    EXPECT_EQ(0u, oLog.Count('W'));
    EXPECT_EQ(0u, pTree->GetElementCount());
    EXPECT_EQ(0u, pTree->GetTopLevelElements().GetCount());
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("box"));
    EXPECT_EQ(nullptr, pTree->GetActionFromTag("dead"));
}

TEST_F(HUDTreeTest, ResetEmptiesTheTreeAndKeepsItsViewportAndShadowColour)
{
    HUDElement* pBox = Make(HUDElement::kTypeContainer, "box");
    HUDElement* pEdit = Make(HUDElement::kTypeEdit, "edit");
    ASSERT_TRUE(pBox->ContainerAddChild(Make(HUDElement::kTypeButton, "child")));
    ASSERT_TRUE(pTree->SetFocusedElement(pEdit));
    ASSERT_TRUE(pTree->EnterModalLoop(pBox));
    HUDAction* pAction = pTree->CreateAction("act");
    ASSERT_TRUE(pTree->CallAction(pAction));
    GFXViewport oHalf;
    oHalf.fWidth = 0.5f;
    pTree->SetViewport(oHalf);
    pTree->SetDefaultTextShadowColor(GFXColor(0x11223344u));
    pTree->SetDefaultOnClickAction(pAction);
    pTree->SetDefaultOnClickedAction(pAction);
    pTree->GetInputState().iMouseButtonsDown = 0x05;

    pTree->Reset();
    // Nothing held, and no default action left pointing at a freed one.
    EXPECT_EQ(0, pTree->GetInputState().iMouseButtonsDown);
    EXPECT_EQ(nullptr, pTree->GetDefaultOnClickAction());
    EXPECT_EQ(nullptr, pTree->GetDefaultOnClickedAction());
    EXPECT_EQ(0u, pTree->GetElementCount());
    EXPECT_EQ(0u, pTree->GetTopLevelElements().GetCount());
    EXPECT_EQ(0u, pTree->GetModalElements().GetCount());
    EXPECT_EQ(nullptr, pTree->GetFocusedElement());
    EXPECT_EQ(0u, pTree->GetRunningActionCount());
    EXPECT_EQ(nullptr, pTree->GetActionFromTag("act"));
    EXPECT_EQ(0.0f, pTree->GetWaveTime());
    EXPECT_EQ(0.5f, pTree->GetViewport().fWidth);
    EXPECT_EQ(GFXColor(0x11223344u), pTree->GetDefaultTextShadowColor());
    EXPECT_EQ(1, pTree->GetRefCount());

    // The emptied tree takes the same tags again.
    EXPECT_NE(nullptr, Make(HUDElement::kTypeContainer, "box"));
    EXPECT_NE(nullptr, pTree->CreateAction("act"));
}

TEST_F(HUDTreeTest, ZOrderTiesKeepTheirOrderAndChildrenSortWithTheirContainer)
{
    HUDElement* pA = Make(HUDElement::kTypeLabel, "a");
    HUDElement* pB = Make(HUDElement::kTypeLabel, "b");
    HUDElement* pC = Make(HUDElement::kTypeLabel, "c");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Tags(pTree->GetTopLevelElements()));

    // Each step: the component, its new z order, the roots afterwards.
    const struct
    {
        HUDElement* p;
        uint8 iZ;
        std::vector<std::string> aRoots;
    } aSteps[] = {
        {pC, 10, {"c", "a", "b"}},  {pA, 10, {"c", "a", "b"}},  {pB, 10, {"c", "a", "b"}},
        {pA, 200, {"c", "b", "a"}}, {pC, 200, {"b", "c", "a"}}, {pB, 255, {"c", "a", "b"}},
    };
    for (const auto& s : aSteps)
    {
        s.p->SetZOrder(s.iZ);
        EXPECT_EQ(s.aRoots, Tags(pTree->GetTopLevelElements())) << pTree->GetElementTag(s.p) << " " << (int)s.iZ;
    }

    // Children are sorted when they join and whenever the tree sorts.
    HUDElement* pBox = Make(HUDElement::kTypeContainer, "box");
    HUDElement* pX = Make(HUDElement::kTypeLabel, "x");
    HUDElement* pY = Make(HUDElement::kTypeLabel, "y");
    HUDElement* pZ = Make(HUDElement::kTypeLabel, "z");
    pX->iZOrder = 200;
    pY->iZOrder = 5;
    pZ->iZOrder = 5;
    for (HUDElement* p : {pX, pY, pZ}) ASSERT_TRUE(pBox->ContainerAddChild(p));
    EXPECT_EQ((std::vector<std::string>{"y", "z", "x"}), Tags(pBox->aChildren));
    pX->SetZOrder(0);
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), Tags(pBox->aChildren));
    pBox->SetZOrder(0);
    EXPECT_EQ((std::vector<std::string>{"box", "c", "a", "b"}), Tags(pTree->GetTopLevelElements()));

    // Nested containers are reached through their parents.
    HUDElement* pInner = Make(HUDElement::kTypeContainer, "inner");
    ASSERT_TRUE(pBox->ContainerAddChild(pInner));
    HUDElement* pLow = Make(HUDElement::kTypeLabel, "low");
    HUDElement* pHigh = Make(HUDElement::kTypeLabel, "high");
    ASSERT_TRUE(pInner->ContainerAddChild(pHigh));
    ASSERT_TRUE(pInner->ContainerAddChild(pLow));
    pHigh->iZOrder = 9;
    pLow->iZOrder = 8;
    pTree->SortElementsByZOrder();
    EXPECT_EQ((std::vector<std::string>{"low", "high"}), Tags(pInner->aChildren));

    // The same z order again sorts nothing: the sort indexes stay as set.
    pA->iSortIndex = 1000;
    pLow->iSortIndex = 2000;
    pA->SetZOrder(pA->iZOrder);
    EXPECT_EQ(1000u, pA->iSortIndex);
    EXPECT_EQ(2000u, pLow->iSortIndex);
    pA->SetZOrder((uint8)(pA->iZOrder + 1));
    EXPECT_EQ(2u, pA->iSortIndex) << "a sort writes each component's place before it";
    EXPECT_EQ(0u, pLow->iSortIndex);
}

TEST_F(HUDTreeTest, FocusGoesOnlyToVisibleActiveFocusableComponentsOfTheTree)
{
    HUDElement* pButton = Make(HUDElement::kTypeButton);
    HUDElement* pEdit = Make(HUDElement::kTypeEdit);
    HUDElement* pLabel = Make(HUDElement::kTypeLabel);
    HUDElement* pHidden = Make(HUDElement::kTypeButton);
    pHidden->SetVisible(false);
    HUDElement* pInactive = Make(HUDElement::kTypeButton);
    pInactive->SetActive(false);
    HUDElement* pActiveLabel = Make(HUDElement::kTypeLabel);
    pActiveLabel->SetActive(true);

    EXPECT_TRUE(pTree->SetFocusedElement(pButton));
    EXPECT_EQ(pButton, pTree->GetFocusedElement());
    for (HUDElement* p : {pLabel, pHidden, pInactive, pActiveLabel})
    {
        EXPECT_FALSE(pTree->SetFocusedElement(p));
        EXPECT_EQ(pButton, pTree->GetFocusedElement()) << "a refused component keeps the old focus";
    }
    EXPECT_TRUE(pTree->SetFocusedElement(pEdit));
    EXPECT_EQ(pEdit, pTree->GetFocusedElement());
    EXPECT_TRUE(pTree->SetFocusedElement(nullptr));
    EXPECT_EQ(nullptr, pTree->GetFocusedElement());

    // A pointer that is not in the tree clears the focus.
    ASSERT_TRUE(pTree->SetFocusedElement(pEdit));
    HUDElement* pGone = Make(HUDElement::kTypeButton);
    pTree->DestroyElement(pGone);
    EXPECT_TRUE(pTree->SetFocusedElement(pGone));
    EXPECT_EQ(nullptr, pTree->GetFocusedElement());
}

TEST_F(HUDTreeTest, TheModalStackHoldsEachComponentOfTheTreeOnce)
{
    HUDElement* pA = Make(HUDElement::kTypeContainer);
    HUDElement* pB = Make(HUDElement::kTypeContainer);
    HUDElement* pGone = Make(HUDElement::kTypeContainer);
    pTree->DestroyElement(pGone);

    EXPECT_TRUE(pTree->EnterModalLoop(pA));
    EXPECT_TRUE(pTree->EnterModalLoop(pB));
    EXPECT_FALSE(pTree->EnterModalLoop(pA));
    EXPECT_FALSE(pTree->EnterModalLoop(nullptr));
    EXPECT_FALSE(pTree->EnterModalLoop(pGone));
    ASSERT_EQ(2u, pTree->GetModalElements().GetCount());
    EXPECT_EQ(pB, pTree->GetModalElements().GetLast()) << "innermost last";

    EXPECT_TRUE(pTree->LeaveModalLoop(pA));
    EXPECT_TRUE(pTree->LeaveModalLoop(pA));
    ASSERT_EQ(1u, pTree->GetModalElements().GetCount());
    EXPECT_EQ(pB, pTree->GetModalElements()[0]);
}

// Four levels of containers, three children each, every component with a
// tag, a wave record and list items where it is a list: all of it goes with
// the root, and the fixture checks every block back.
TEST_F(HUDTreeTest, DestroyingAFourLevelTreeFreesEverything)
{
    int iTag = 0;
    std::vector<HUDElement*> aLevel = {Make(HUDElement::kTypeContainer, "root")};
    for (int iDepth = 1; iDepth < 4; iDepth++)
    {
        std::vector<HUDElement*> aNext;
        for (HUDElement* pParent : aLevel)
        {
            for (int k = 0; k < 3; k++)
            {
                const uint8 iKind = iDepth < 3 ? HUDElement::kTypeContainer : (k == 0 ? HUDElement::kTypeList
                                                                                        : HUDElement::kTypeLabel);
                HUDElement* p = Make(iKind, ("n" + std::to_string(iTag++)).c_str());
                ASSERT_TRUE(p->SetOpacityWaveMod(1, 0.5f, 0.5f, 0.0f, 1.0f));
                p->sText = "text of a component";
                if (iKind == HUDElement::kTypeList)
                {
                    ASSERT_GE(p->aListItems.AddEmpty(2), 0);
                }
                ASSERT_TRUE(pParent->ContainerAddChild(p));
                aNext.push_back(p);
            }
        }
        aLevel = aNext;
    }
    EXPECT_EQ(40u, pTree->GetElementCount());
    EXPECT_EQ(1u, pTree->GetTopLevelElements().GetCount());

    pTree->DestroyElement(pTree->GetElementFromTag("root"));
    EXPECT_EQ(0u, pTree->GetElementCount());
    EXPECT_EQ(0u, pTree->GetTopLevelElements().GetCount());
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("n0"));
    EXPECT_TRUE(pTree->CheckValidity());
}

} // namespace
