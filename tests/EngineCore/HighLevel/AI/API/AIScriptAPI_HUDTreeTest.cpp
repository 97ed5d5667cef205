// The hud bindings of a user's HUD tree, called through their slots from a
// real AI call, on the user's tree with the pack's "Game" template: tag
// look-ups and the two user forms, template instances, new and destroyed
// components (and handles of destroyed things), containers, focus, the
// modal list, the cursor, and every binding's answer to bad handles.
#include "HUDBindingTestSupport.h"

#include <set>

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// Adds to the shared binding fixture a remote second user and a listing of tags by prefix. The
// tests call bindings by slot number inside Run and then compare the script's answer with pTree
// itself, so a binding that answers correctly but leaves the tree wrong still fails.
class HUDTreeBindingTest : public HUDBindingTest
{
protected:
    // A second user of the game, remote.
    GamePlayer* RemoteUser()
    {
        // This helper returns a pointer, and gtest's ASSERT macros compile only in functions
        // returning void. It therefore records failures with EXPECT and returns null, and each
        // caller has to ASSERT on the result before using it.
        GamePlayer* p = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        HUDTemplate* t = Template("Game");
        // The remote user gets a filled tree with the same tags as the local one. A nil or 0 for
        // this user therefore comes from its being remote, not from an empty tree.
        EXPECT_TRUE(t && p->GetHUDTree()->InstanciateTemplate(t, "Game"));
        p->SetLocal(false);
        return p;
    }
    // Returns copies of the tags, so the list can still be used after the components are gone. The
    // prefix should carry its dot: "Game." matches "Game.timeTxt" but not "GameX.timeTxt", while
    // "Game" would match both.
    std::vector<std::string> InstanceTags(const char* pPrefix) const
    {
        std::vector<std::string> a;
        for (uint32 i = 0; i < pTree->GetElementCount(); i++)
        {
            const char* p = pTree->GetElementTag(pTree->GetElementAt(i));
            // Components may have no tag, hence the null check before the string is built. rfind
            // with position 0 tries the match at the start alone, so a prefix found later in a tag
            // does not count.
            if (p && std::string(p).rfind(pPrefix, 0) == 0) a.push_back(p);
        }
        return a;
    }
};

// Bindings resolve their user argument in two ways. hud_getComponent falls back to the default
// user when the value is not a user, while hud_newTemplateInstance and hud_getComponentCount
// answer false or 0. Both forms turn away a remote user, with no fallback for it.
TEST_F(HUDTreeBindingTest, TagsAreLookedUpWholeAndCaseSensitiveForTheUserGivenOrTheDefaultUser)
{
    GamePlayer* pRemote = RemoteUser();
    ASSERT_NE(nullptr, pRemote);
    Run(
        [&]
        {
            NewGameHUD();
            HUDElement* pTime = pTree->GetElementFromTag("Game.timeTxt");
            // An ASSERT inside the lambda returns from the lambda, not from the test, so code
            // placed after Run would still execute when it fails.
            ASSERT_NE(nullptr, pTime);
            // Each missing tag is one step away from the real one: the instance prefix dropped,
            // the case changed in either half, a trailing space added, or only the prefix left.
            // Any trimming, case folding or partial matching in the look-up would find something
            // here.
            const struct
            {
                const char* pTag;
                bool bFound;
            } aTags[] = {{"Game.timeTxt", true},   {"timeTxt", false},
                         {"game.timeTxt", false},  {"Game.TimeTxt", false},
                         {"Game.timeTxt ", false}, {"Game.", false},
                         {"Game", false},          {"", false}};
            for (const auto& c : aTags)
            {
                const ScriptValue r = Call1(Slot::hud_getComponent, {User(), T(c.pTag)});
                EXPECT_EQ(c.bFound ? pTime : nullptr, Component(r)) << c.pTag;
                // A miss is checked on the script's side too: the binding has to push nil itself,
                // not just a value that resolves to no component.
                if (!c.bFound)
                {
                    EXPECT_EQ("nil", Show(r)) << c.pTag;
                }
            }

            // No user, a number or a handle of another kind: the default user;
            // a remote user is no user at all.
            for (const ScriptValue& v : {Nil(), N(1), Handle(pTime)})
                EXPECT_EQ(pTime, Component(Call1(Slot::hud_getComponent, {v, T("Game.timeTxt")}))) << Show(v);
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponent, {User(pRemote), T("Game.timeTxt")})));

            // The strict form has no fallback.
            EXPECT_EQ("false", Show(Call1(Slot::hud_newTemplateInstance, {Nil(), T("Game"), T("Other")})));
            EXPECT_EQ("false",
                      Show(Call1(Slot::hud_newTemplateInstance, {User(pRemote), T("Game"), T("Other")})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getComponentCount, {Nil()})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getComponentCount, {User(pRemote)})));
            // The valid user gets the real count, which shows that the two zeros above come from
            // the user argument and not from an empty tree.
            EXPECT_EQ(std::to_string(pTree->GetElementCount()),
                      Show(Call1(Slot::hud_getComponentCount, {User()})));
            // Neither refused call above may have built its instance in the default user's tree,
            // which is where a fallback would have put it.
            EXPECT_EQ(nullptr, pTree->GetElementFromTag("Other.timeTxt"));
        });
}

// A false from hud_newTemplateInstance means the template was not found. Once it is found the
// answer is true, even if every tag is taken and no component is made, so a script can't use the
// result to tell whether it got a new instance.
TEST_F(HUDTreeBindingTest, TemplatesAreFoundByNameAndASecondInstanceOfATagMakesNothing)
{
    Run(
        [&]
        {
            // The tree is still empty, so the tag "Game" is free and the template name is the one
            // possible reason for each false.
            for (const ScriptValue& v : {T(""), Nil(), T("NoSuchTemplate")})
                EXPECT_EQ("false", Show(Call1(Slot::hud_newTemplateInstance, {User(), v, T("Game")})))
                    << Show(v);
            EXPECT_EQ(0u, pTree->GetElementCount());
            oLog.Clear();
            EXPECT_EQ("false",
                      Show(Call1(Slot::hud_newTemplateInstance, {User(), T("../HUD/Game"), T("Game")})));
            EXPECT_EQ(0u, pTree->GetElementCount()) << "a name that leaves the folder is refused";

            NewGameHUD();
            // Taken before the second attempt, these are the tags that must each be refused once.
            const std::vector<std::string> aTags = InstanceTags("Game.");
            // Guards the loop below, which would pass without checking anything if the list were
            // empty.
            ASSERT_GT(aTags.size(), 20u);
            const uint32 iCount = pTree->GetElementCount();
            // Cleared so that the counts below cover the second instancing alone.
            oLog.Clear();
            EXPECT_EQ("true", Show(Call1(Slot::hud_newTemplateInstance, {User(), T("Game"), T("Game")})));
            EXPECT_EQ(iCount, pTree->GetElementCount());
            for (const std::string& s : aTags)
                EXPECT_EQ(1, oLog.Count('W', "Could not create component : tag '" + s + "' already in use"))
                    << s;
            EXPECT_TRUE(pTree->CheckValidity());
        });
}

// Instancing under a taken tag makes no components, but the template's parent names and action
// names would still resolve to the first instance's objects. If the linking step ran on those, it
// would undo what the script changed since. The test changes every link first and then instances
// again.
TEST_F(HUDTreeBindingTest, ASecondInstanceUnderATakenTagLeavesTheFirstInstancesLinksAndSlotsAsTheScriptSetThem)
{
    using Torvane::EngineCore::HUDTemplate;
    using Torvane::EngineCore::Resource;
    using Torvane::EngineCore::String;
    // A template whose components, timer and event slot all name its action.
    HUDTemplate* t = static_cast<HUDTemplate*>(
        Torvane::EngineCore::Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
            Resource::kTypeHUDTemplate, String("Slots")));
    ASSERT_NE(nullptr, t);
    aTemplates.push_back(t);
    ASSERT_NE(nullptr, t->CreateElement(String("box"), HUDElement::kTypeContainer));
    HUDTemplate::ElementDesc* pButton = t->CreateElement(String("btn"), HUDElement::kTypeButton);
    HUDTemplate::ElementDesc* pList = t->CreateElement(String("lst"), HUDElement::kTypeList);
    HUDTemplate::TimerDesc* pTick = t->CreateTimer(String("tick"));
    ASSERT_TRUE(pButton && pList && pTick && t->CreateAction(String("click")));
    // The template refers to parents and actions by bare name, and instancing has to turn these
    // into pointers to the prefixed objects: "box" becomes S.box and "click" becomes S.click.
    pButton->sParentName = "box";
    pButton->sButtonOnClickAction = "click";
    pButton->sButtonOnClickedAction = "click";
    pButton->aEventActionNames[HUDTemplate::kEventMouseEnter] = "click";
    pList->oList.sOnSelectionChangedAction = "click";
    pTick->sActionName = "click";
    pTick->iPeriod = 1000;
    Run(
        [&]
        {
            ASSERT_EQ("true", Show(Call1(Slot::hud_newTemplateInstance, {User(), T("Slots"), T("S")})));
            HUDElement* pBtn = pTree->GetElementFromTag("S.btn");
            HUDElement* pLst = pTree->GetElementFromTag("S.lst");
            HUDTimer* pTimer = pTree->GetTimerFromTag("S.tick");
            HUDAction* pClick = pTree->GetActionFromTag("S.click");
            ASSERT_TRUE(pBtn && pLst && pTimer && pClick);
            // The replacement action and container have tags without the "S." prefix, so they
            // don't clash with the instance's own S.click and S.box.
            const ScriptValue oOther = Call1(Slot::hud_newAction, {User(), T("other")});
            const ScriptValue oBox = NewComponent(HUDElement::kTypeContainer, "box");
            // Each slot the template filled, set again by the script.
            const struct
            {
                const char* pSlot;
                // The address of the slot is kept rather than its value, so the same table can be
                // read before the script's change, after it, and again after the second
                // instancing.
                HUDAction** ppSlot;
                std::vector<ScriptValue> aSet;
                uint32 iSetter;
            } aSlots[] = {
                {"click", &pBtn->pPrimaryAction, {Handle(pBtn), oOther}, Slot::hud_setButtonOnClickAction},
                {"clicked", &pBtn->pSecondaryAction, {Handle(pBtn), oOther}, Slot::hud_setButtonOnClickedAction},
                {"mouse enter", &pBtn->aEventActions[HUDElement::kEventMouseEnter], {Handle(pBtn), N(5), oOther},
                 Slot::hud_addComponentEventHandler},
                {"selection", &pLst->pPrimaryAction, {Handle(pLst), oOther}, Slot::hud_setListOnSelectionChangedAction},
                {"tick", &pTimer->pAction, {Handle(pTimer), oOther}, Slot::hud_setTimerOnTickAction},
            };
            for (const auto& c : aSlots)
            {
                // Checking for the template's action first proves that the slot was filled by
                // instancing, so the later comparison really tells the script's action from the
                // template's.
                EXPECT_EQ(pClick, *c.ppSlot) << c.pSlot;
                CallWith(c.iSetter, c.aSet, 0);
                EXPECT_EQ(Action(oOther), *c.ppSlot) << c.pSlot;
            }
            // Moves the button out of S.box, the parent named by the template. A repeated linking
            // step would move it back.
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {Handle(pBtn), oBox})));
            const uint32 iCount = pTree->GetElementCount();

            oLog.Clear();
            EXPECT_EQ("true", Show(Call1(Slot::hud_newTemplateInstance, {User(), T("Slots"), T("S")})));
            EXPECT_EQ(iCount, pTree->GetElementCount());
            EXPECT_EQ(1, oLog.Count('W', "Could not create component : tag 'S.btn' already in use"));
            for (const auto& c : aSlots) EXPECT_EQ(Action(oOther), *c.ppSlot) << c.pSlot << " is the script's";
            EXPECT_EQ(Component(oBox), pBtn->pParent) << "the container is the script's";
            EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));
        });
}

// An instance is everything whose tag starts with its name and a dot. Destroying "Game" takes
// Game.timeTxt and Game.FadeOut, but has to leave GameX.timeTxt, "Gamer" and even a component
// tagged exactly "Game".
TEST_F(HUDTreeBindingTest, DestroyingAnInstanceSparesTagsThatOnlyBeginWithItsName)
{
    Run(
        [&]
        {
            NewGameHUD("Game");
            NewGameHUD("GameX");
            const ScriptValue oGamer = NewComponent(HUDElement::kTypeLabel, "Gamer");
            const ScriptValue oBare = NewComponent(HUDElement::kTypeContainer, "Game");
            // The handle is taken before the destruction so that it can be tried afterwards,
            // within the same AI call.
            const ScriptValue oTime = Call1(Slot::hud_getComponent, {User(), T("Game.timeTxt")});
            ASSERT_NE(nullptr, Component(oTime));

            // Neither a bad user nor a remote one reaches the tree.
            Call0(Slot::hud_destroyTemplateInstance, {Nil(), T("Game")});
            EXPECT_NE(nullptr, pTree->GetElementFromTag("Game.timeTxt"));

            Call0(Slot::hud_destroyTemplateInstance, {User(), T("Game")});
            EXPECT_TRUE(InstanceTags("Game.").empty());
            EXPECT_EQ(nullptr, pTree->GetActionFromTag("Game.FadeOut"));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentType, {oTime}))) << "destroyed in this call";
            EXPECT_NE(nullptr, pTree->GetElementFromTag("GameX.timeTxt"));
            EXPECT_NE(nullptr, pTree->GetActionFromTag("GameX.FadeOut"));
            EXPECT_EQ("\"Gamer\"", Show(Call1(Slot::hud_getComponentTag, {oGamer})));
            EXPECT_EQ("\"Game\"", Show(Call1(Slot::hud_getComponentTag, {oBare})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));
        });
}

// The kind is reduced to a byte, so 260 gives 260 - 256 = 4, a label. The tag is optional and is
// read when the argument count reaches three; without it the component has no tag and can be
// reached through its handle or by index.
TEST_F(HUDTreeBindingTest, NewComponentsTakeTheKindsLowByteAndATagOnlyFromAThirdArgument)
{
    GamePlayer* pRemote = RemoteUser();
    ASSERT_NE(nullptr, pRemote);
    Run(
        [&]
        {
            const ScriptValue oUntagged = NewComponent(HUDElement::kTypeLabel);
            ASSERT_NE(nullptr, Component(oUntagged));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentTag, {oUntagged})));
            EXPECT_EQ("4", Show(Call1(Slot::hud_getComponentType, {oUntagged})));
            EXPECT_EQ(1u, pTree->GetElementCount());

            const ScriptValue oLabel = Call1(Slot::hud_newComponent, {User(), N(260), T("label")});
            EXPECT_EQ("4", Show(Call1(Slot::hud_getComponentType, {oLabel}))) << "260 as a byte";
            EXPECT_EQ(Component(oLabel), Component(Call1(Slot::hud_getComponent, {User(), T("label")})));
            EXPECT_EQ("\"label\"", Show(Call1(Slot::hud_getComponentTag, {oLabel})));

            // The default user's tree without a user.
            const ScriptValue oDefault = Call1(Slot::hud_newComponent, {Nil(), N(2), T("button")});
            EXPECT_EQ(pTree, Component(oDefault)->pTree);
            EXPECT_EQ("nil", Show(Call1(Slot::hud_newComponent, {User(pRemote), N(2), T("remote")})));

            // A third input past the count is not read.
            const ScriptValue aIn[3] = {User(), N(4), T("ignored")};
            ScriptValue oOut;
            // Calls the slot directly with a count of 2 while the array holds three values. The
            // binding must go by the count, since whatever lies past it is not its input. The
            // return value 1 is the number of results.
            EXPECT_EQ(1, QelX::CallNativeAPISlot(Slot::hud_newComponent, 2, aIn, &oOut));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentTag, {oOut})));
            EXPECT_EQ(nullptr, pTree->GetElementFromTag("ignored"));

            // A tag in use: nil, the tree's warning, nothing made.
            oLog.Clear();
            const uint32 n = pTree->GetElementCount();
            EXPECT_EQ("nil", Show(Call1(Slot::hud_newComponent, {User(), N(4), T("label")})));
            EXPECT_EQ(1, oLog.Count('W', "Could not create component : tag 'label' already in use"));
            EXPECT_EQ(n, pTree->GetElementCount());
            // Four remain: the untagged label, "label", "button" and the one whose tag was not
            // read. The remote user's request and the duplicate tag added nothing.
            EXPECT_EQ("4", Show(Call1(Slot::hud_getComponentCount, {User()})));
        });
}

// Handles are checked on each use, so one to a destroyed object stops resolving at once, not at
// the end of the AI call. Scripts may keep such handles, and the bindings have to answer them with
// their defaults instead of touching freed objects.
TEST_F(HUDTreeBindingTest, DestroyedComponentsActionsAndTimersStopResolvingInTheSameCall)
{
    Run(
        [&]
        {
            const ScriptValue oBox = NewComponent(HUDElement::kTypeContainer, "box");
            const ScriptValue oChild = NewComponent(HUDElement::kTypeLabel, "child");
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {oChild, oBox})));
            // Kept for its address alone, to compare with the next component made. It must not be
            // dereferenced once the container is destroyed.
            HUDElement* pBox = Component(oBox);

            Call0(Slot::hud_destroyComponent, {oBox});
            EXPECT_EQ(0u, pTree->GetElementCount()) << "the child went with its container";
            for (const ScriptValue& v : {oBox, oChild})
            {
                EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentType, {v})));
                EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentTag, {v})));
                EXPECT_EQ("0", Show(Call1(Slot::hud_getContainerChildCount, {v})));
            }
            // What is made next, wherever it lands, is not reached through them.
            const ScriptValue oNew = NewComponent(HUDElement::kTypeButton, "new");
            EXPECT_EQ("2", Show(Call1(Slot::hud_getComponentType, {oNew})));
            // The new button may get the old container's address. A check by address alone would
            // then accept the old handle and report type 2. The failure message prints whether the
            // address was in fact reused.
            for (const ScriptValue& v : {oBox, oChild})
                EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentType, {v}))) << (Component(oNew) == pBox);
            // Destroying through a dead handle must do nothing. If the handle resolved to the new
            // button, the count below would be 0 instead of 1.
            Call0(Slot::hud_destroyComponent, {oBox});
            Call0(Slot::hud_destroyComponent, {Nil()});
            EXPECT_EQ(1u, pTree->GetElementCount());

            // Actions and timers the tree destroys stop resolving the same way.
            HUDAction* pAction = pTree->CreateAction("act");
            HUDTimer* pTimer = pTree->CreateTimer("timer");
            const ScriptValue oAction = Handle(pAction), oTimer = Handle(pTimer);
            pTree->DestroyAction(pAction);
            pTree->DestroyTimer(pTimer);
            EXPECT_EQ(nullptr, Named(oAction, AIStack::kHandleHUDAction));
            EXPECT_EQ(nullptr, Named(oTimer, AIStack::kHandleHUDTimer));
            // No template made these two. They belong to "Inst" purely by their tags, which is
            // enough for DestroyTemplateInstance to take them.
            const ScriptValue oInstanceAction = Handle(pTree->CreateAction("Inst.act"));
            const ScriptValue oInstanceTimer = Handle(pTree->CreateTimer("Inst.timer"));
            pTree->DestroyTemplateInstance("Inst");
            EXPECT_EQ(nullptr, Named(oInstanceAction, AIStack::kHandleHUDAction));
            EXPECT_EQ(nullptr, Named(oInstanceTimer, AIStack::kHandleHUDTimer));
        });
}

// Components hold plain pointers to actions, and a script can hook a component of one instance to
// an action of another. Destroying the action has to clear it from every slot in the tree,
// including those of components that survive, or the next event would follow a dangling pointer.
TEST_F(HUDTreeBindingTest, ADestroyedActionLeavesNoEventSlotOrClickSlotNamingIt)
{
    Run(
        [&]
        {
            NewGameHUD("Game");
            NewGameHUD("GameX");
            const ScriptValue oLogo = Call1(Slot::hud_getComponent, {User(), T("GameX.GameLogo")});
            const ScriptValue oFade = Handle(pTree->GetActionFromTag("Game.FadeOut"));
            // Script event numbers start at 1. The eight calls must fill the whole array, which
            // the loop after them confirms before anything is destroyed.
            for (int iEvent = 1; iEvent <= 8; iEvent++)
                Call0(Slot::hud_addComponentEventHandler, {oLogo, N(iEvent), oFade});
            HUDElement* pLogo = Component(oLogo);
            for (HUDAction* p : pLogo->aEventActions) EXPECT_EQ(Action(oFade), p);
            HUDElement* pPlay = pTree->GetElementFromTag("GameX.Settings");
            ASSERT_NE(nullptr, pPlay);
            // Written straight into the field, so this part checks the tree's clean-up without
            // depending on the binding that sets click actions.
            pPlay->pPrimaryAction = Action(oFade);

            Call0(Slot::hud_destroyTemplateInstance, {User(), T("Game")});
            for (HUDAction* p : pLogo->aEventActions) EXPECT_EQ(nullptr, p);
            EXPECT_EQ(nullptr, pPlay->pPrimaryAction);
            // The clearing goes by action, not by component: a GameX slot that names GameX's own
            // action keeps it.
            EXPECT_EQ(pTree->GetActionFromTag("GameX.UnPause"),
                      pTree->GetElementFromTag("GameX.GamePausedButton")->pPrimaryAction)
                << "the other instance's slots stay";
            EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));
        });
}

// A container must belong to the same tree as its component and must not lie inside it. A loop
// would leave the walks up to a root or down through the children without an end. A refused call
// answers false and leaves the old parent in place.
TEST_F(HUDTreeBindingTest, ContainersTakeComponentsOfTheirTreeAndNeverMakeALoop)
{
    GamePlayer* pRemote = RemoteUser();
    ASSERT_NE(nullptr, pRemote);
    // Made local again so that its user resolves and the foreign handle is a real one. The
    // refusals below then come from the two trees being different.
    pRemote->SetLocal(true);
    Run(
        [&]
        {
            const ScriptValue A = NewComponent(HUDElement::kTypeContainer, "A");
            const ScriptValue Bx = NewComponent(HUDElement::kTypeContainer, "B");
            const ScriptValue C = NewComponent(HUDElement::kTypeContainer, "C");
            const ScriptValue L = NewComponent(HUDElement::kTypeLabel, "L");
            const ScriptValue L2 = NewComponent(HUDElement::kTypeLabel, "L2");
            const ScriptValue oForeign =
                Call1(Slot::hud_getComponent, {User(pRemote), T("Game.LEVELSELECTION")});
            ASSERT_NE(nullptr, Component(oForeign));
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {Bx, A})));
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {C, Bx})));

            // The cases run in order on one tree, so each starts from what the earlier ones left.
            // A holds B and B holds C at first; the label joins A, and later C moves from B up to
            // A. Reordering the rows changes the expected parents.
            const struct
            {
                const char* pCase;
                ScriptValue oChild, oContainer;
                bool bDone;
                ScriptValue oParentAfter;
            } aCases[] = {
                {"a label into a container", L, A, true, A},
                {"the same container again", L, A, true, A},
                {"into a label", L, L2, false, A},
                {"a container into itself", A, A, false, Nil()},
                {"into its grandchild", A, C, false, Nil()},
                {"into its child", A, Bx, false, Nil()},
                {"a grandchild up a level", C, A, true, A},
                {"into another user's container", L2, oForeign, false, Nil()},
                {"a foreign component here", oForeign, A, false, Nil()},
                {"no component", Nil(), A, false, Nil()},
                {"no container", L2, N(1), false, Nil()},
            };
            for (const auto& c : aCases)
            {
                EXPECT_EQ(c.bDone ? "true" : "false",
                          Show(Call1(Slot::hud_setComponentContainer, {c.oChild, c.oContainer})))
                    << c.pCase;
                // The row without a component has no parent to ask for, so only its answer is
                // checked.
                if (Component(c.oChild))
                {
                    EXPECT_EQ(Component(c.oParentAfter),
                              Component(Call1(Slot::hud_getComponentContainer, {c.oChild})))
                        << c.pCase;
                }
            }
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentContainer, {A})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getContainerChildCount, {Bx})));
            // B, C and the label. B is down to 0 because moving C must also remove it from its old
            // container's list.
            EXPECT_EQ("3", Show(Call1(Slot::hud_getContainerChildCount, {A})));
            // Collected in a set because the order of the children is not part of what is checked,
            // just that the three indices give three different ones.
            std::set<HUDElement*> aChildren;
            for (int i = 0; i < 3; i++)
                aChildren.insert(Component(Call1(Slot::hud_getContainerChildAt, {A, N((float)i)})));
            EXPECT_EQ((std::set<HUDElement*>{Component(Bx), Component(C), Component(L)}), aChildren);
            // A negative index is brought up to 0 instead of being refused, while an index equal
            // to the count gives nil.
            EXPECT_EQ(Component(Call1(Slot::hud_getContainerChildAt, {A, N(0)})),
                      Component(Call1(Slot::hud_getContainerChildAt, {A, N(-1)})))
                << "-1 reads index 0";
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getContainerChildAt, {A, N(3)})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getContainerChildCount, {L})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));
        });
}

// 100,000 containers, as many as a script might make: the links past the
// nesting limit are refused, and the chains follow their roots. (The time
// building and destroying them takes is measured by bench_hud_bindings.)
TEST_F(HUDTreeBindingTest, AHundredThousandChainedContainersStopAtTheNestingLimitAndGoWithTheirRoots)
{
    // With 10 components and a limit of 4, links 4 and 8 would be refused, 9 / 4 = 2 of them,
    // leaving chains of 4, 4 and 2. The formulas below do the same sum with the real numbers.
    const uint32 kComponents = 100000;
    const uint32 kDepth = HUDElement::kMaxContainerDepth;
    const std::string sWarning = "Trying to nest components more than " + std::to_string(kDepth) + " levels deep";
    // Each way a script chains the containers it makes one after another:
    // each new one under the one before, or the one before under each new
    // one. Every link that would pass the limit is refused, so the
    // components end as chains of kDepth, the last one shorter.
    for (const bool bNewUnderLast : {true, false})
    {
        SCOPED_TRACE(bNewUnderLast ? "each new one under the last" : "the last under each new one");
        Run(
            [&]
            {
                oLog.Clear();
                std::vector<HUDElement*> a;
                uint32 iRefused = 0;
                // The first container has nothing to link to. After a refusal the new container
                // stands alone and becomes the start of the next chain, so a refusal comes at each
                // multiple of kDepth.
                for (uint32 i = 0; i < kComponents; i++)
                {
                    const ScriptValue c = NewComponent(HUDElement::kTypeContainer);
                    Call0(Slot::hud_setComponentSize, {c, N(100), N(100)});
                    a.push_back(Component(c));
                    if (i == 0) continue;
                    const ScriptValue oLast = Handle(a[i - 1]);
                    // Linking the last under the new one moves a whole chain at a time. The limit
                    // must therefore count the levels below the moved container too; checking the
                    // depth of the new parent alone would let this direction grow without end.
                    const ScriptValue r = bNewUnderLast ? Call1(Slot::hud_setComponentContainer, {c, oLast})
                                                        : Call1(Slot::hud_setComponentContainer, {oLast, c});
                    iRefused += Show(r) == "false";
                }
                EXPECT_EQ((kComponents - 1) / kDepth, iRefused);
                // Each refusal must log its warning exactly once, so refusals for other reasons
                // would show up as a difference.
                EXPECT_EQ((int)iRefused, oLog.Count('W', sWarning));

                // The first chain and the last, by their ends.
                const auto Root = [&](uint32 iFirst, uint32 iLast) { return bNewUnderLast ? a[iFirst] : a[iLast]; };
                const auto Deepest = [&](uint32 iFirst, uint32 iLast)
                { return bNewUnderLast ? a[iLast] : a[iFirst]; };
                // Index of the first container in the last chain. With 10 components and a limit
                // of 4 it is 9 / 4 * 4 = 8, the integer division rounding down.
                const uint32 iLastChain = (kComponents - 1) / kDepth * kDepth;
                uint32 iLevels = 0;
                // Climbs from the deepest container through the binding until it answers nil,
                // counting the container it starts from, so a full chain gives kDepth and not
                // kDepth - 1.
                for (ScriptValue v = Handle(Deepest(0, kDepth - 1)); Component(v);
                     v = Call1(Slot::hud_getComponentContainer, {v}))
                    iLevels++;
                EXPECT_EQ(kDepth, iLevels);
                EXPECT_EQ(nullptr, Root(0, kDepth - 1)->pParent);

                // The walks that follow a chain: geometry, hit test,
                // consistency.
                const std::vector<ScriptValue> vCentre =
                    Call(Slot::hud_getComponentScreenSpaceCenter, {Handle(Deepest(0, kDepth - 1))}, 2);
                EXPECT_TRUE(NearPair(vCentre, 50.0f, 50.0f)) << Show(vCentre);
                // All the chains cover the same area. The hit test has to prefer the chain made
                // last, and within it the component furthest from the root.
                EXPECT_EQ(Deepest(iLastChain, kComponents - 1),
                          Component(Call1(Slot::hud_getComponentAtPoint, {User(), N(50), N(50)})))
                    << "the top chain's deepest component";
                EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));

                Call0(Slot::hud_destroyComponent, {Handle(Root(0, kDepth - 1))});
                EXPECT_EQ(kComponents - kDepth, pTree->GetElementCount()) << "the chain goes with its root";
                EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));
            });
        // Empties the tree for the second direction, whose counts assume a start from zero. The
        // component pointers collected above live in the lambda and are gone by now.
        pTree->Reset();
        EXPECT_EQ(0u, pTree->GetElementCount());
    }
}

// Walks the list as a script would, from 0 to the count less one.
TEST_F(HUDTreeBindingTest, TheComponentListIsIndexedFromZeroUpToItsCount)
{
    Run(
        [&]
        {
            NewGameHUD();
            const uint32 n = pTree->GetElementCount();
            std::set<HUDElement*> aSeen;
            for (uint32 i = 0; i < n; i++)
                aSeen.insert(Component(Call1(Slot::hud_getComponentAt, {User(), N((float)i)})));
            // Failed look-ups all land in the set as one null. With that removed, the size equals
            // n only if every index gave a component and no two gave the same one.
            aSeen.erase(nullptr);
            EXPECT_EQ(n, aSeen.size());
            EXPECT_EQ(Component(Call1(Slot::hud_getComponentAt, {User(), N(0)})),
                      Component(Call1(Slot::hud_getComponentAt, {User(), N(-1)})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentAt, {User(), N((float)n)})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentAt, {Nil(), N(0)})));
        });
}

// Focus and modal entry have different conditions: a label can't take the focus but can enter the
// modal list. A refused hud_setFocus leaves the present focus alone, so a script can try a
// component without losing the old one.
TEST_F(HUDTreeBindingTest, FocusGoesOnlyToVisibleActiveFocusableComponentsAndModalEntriesAreUnique)
{
    Run(
        [&]
        {
            const ScriptValue oButton = NewComponent(HUDElement::kTypeButton, "button");
            const ScriptValue oHidden = NewComponent(HUDElement::kTypeButton, "hidden");
            const ScriptValue oInactive = NewComponent(HUDElement::kTypeButton, "inactive");
            const ScriptValue oLabel = NewComponent(HUDElement::kTypeLabel, "label");
            Call0(Slot::hud_setComponentVisible, {oHidden, B(false)});
            Call0(Slot::hud_setComponentActive, {oInactive, B(false)});

            EXPECT_EQ("true", Show(Call1(Slot::hud_setFocus, {oButton})));
            for (const ScriptValue& v : {oHidden, oInactive, oLabel, Nil()})
            {
                EXPECT_EQ("false", Show(Call1(Slot::hud_setFocus, {v})));
                EXPECT_EQ(Component(oButton), Component(Call1(Slot::hud_getFocusedComponent, {User()})))
                    << "the focus stays";
            }
            // hud_killFocus takes a user, not a component, and without one it must not fall back
            // to the default user's focus.
            EXPECT_EQ("false", Show(Call1(Slot::hud_killFocus, {Nil()})));
            EXPECT_EQ(Component(oButton), pTree->GetFocusedElement());
            EXPECT_EQ("true", Show(Call1(Slot::hud_killFocus, {User()})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getFocusedComponent, {User()})));

            EXPECT_EQ("true", Show(Call1(Slot::hud_enterModalMode, {oLabel})));
            // A second entry is refused, so one hud_leaveModalMode is enough to take a component
            // out again.
            EXPECT_EQ("false", Show(Call1(Slot::hud_enterModalMode, {oLabel})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_enterModalMode, {oButton})));
            Call0(Slot::hud_leaveModalMode, {oLabel});
            Call0(Slot::hud_leaveModalMode, {Nil()});
            ASSERT_EQ(1u, pTree->GetModalElements().GetCount());
            EXPECT_EQ(Component(oButton), pTree->GetModalElements()[0]);
            // Leaving really removed the label: it can enter again, where a leftover entry would
            // make this false.
            EXPECT_EQ("true", Show(Call1(Slot::hud_enterModalMode, {oLabel})));
        });
}

TEST_F(HUDTreeBindingTest, TheCursorAndTheComponentsUnderItOrUnderAPoint)
{
    Run(
        [&]
        {
            Call0(Slot::hud_setCursorPosition, {User(), N(25), N(75)});
            EXPECT_TRUE(NearPair(Call(Slot::hud_getCursorPosition, {User()}, 2), 25, 75));
            // Scripts use percent while the tree keeps -1 to 1 across the screen, so 25 becomes 25
            // / 50 - 1 = -0.5.
            EXPECT_NEAR(-0.5f, pTree->GetCursorPosition().x, 1e-6f);
            // The cursor is at 25, 75 by now, so 50, 50 is the fixed answer for a missing user and
            // not a reading of the default user's cursor.
            EXPECT_EQ("50, 50", Show(Call(Slot::hud_getCursorPosition, {Nil()}, 2)));
            Call0(Slot::hud_setCursorPosition, {Nil(), N(0), N(0)});
            EXPECT_TRUE(NearPair(Call(Slot::hud_getCursorPosition, {User()}, 2), 25, 75));

            Call0(Slot::hud_setCursorVisible, {User(), B(false)});
            EXPECT_FALSE(pTree->IsCursorVisible());
            Call0(Slot::hud_setCursorVisible, {User(), N(0)});
            EXPECT_TRUE(pTree->IsCursorVisible()) << "the number 0 is true";
            // The number is cut to an integer and then to a byte: 2.9 gives 2 and 257 gives 257 -
            // 256 = 1. A negative number becomes 0 instead of wrapping round to 255.
            const struct
            {
                float fShape;
                uint8 iStored;
            } aShapes[] = {{257, 1}, {2.9f, 2}, {-1, 0}, {7, 7}};
            for (const auto& c : aShapes)
            {
                Call0(Slot::hud_forceCursorShape, {User(), N(c.fShape)});
                EXPECT_EQ(c.iStored, pTree->GetInputState().iForcedCursorShape) << c.fShape;
            }

            // A button of 10 by 10 percent centred at 20, 30.
            const ScriptValue oButton = NewComponent(HUDElement::kTypeButton, "button");
            Call0(Slot::hud_setComponentPosition, {oButton, N(20), N(30)});
            Call0(Slot::hud_setComponentSize, {oButton, N(10), N(10)});
            // The button spans 15 to 25 across and 25 to 35 down. The point 22, 28 is inside, and
            // 26, 30 is just past the right edge.
            EXPECT_EQ(Component(oButton),
                      Component(Call1(Slot::hud_getComponentAtPoint, {User(), N(22), N(28)})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentAtPoint, {User(), N(26), N(30)})));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getComponentAtPoint, {Nil(), N(20), N(30)})));

            EXPECT_EQ("nil", Show(Call1(Slot::hud_getUnderCursorComponent, {User()})));
            // The binding reports the tree's stored hovered component and does no hit test of its
            // own. The cursor is still at 25, 75, well below the button, yet the button is
            // returned once it is stored here.
            pTree->GetInputElements().pHovered = Component(oButton);
            EXPECT_EQ(Component(oButton), Component(Call1(Slot::hud_getUnderCursorComponent, {User()})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_checkValidity, {User()})));
        });
}

// Every binding of the tree answers a bad handle (no value, a number, a
// handle of another kind, one of an earlier call) with its fixed results
// and changes nothing.
TEST_F(HUDTreeBindingTest, BadHandlesGiveEachBindingsDefaultsAndChangeNothing)
{
    ScriptValue oEarlier;
    // Makes a handle in an AI call of its own. Handles last for one call, so in the next Run this
    // one must be refused although it names a component.
    Run([&] { oEarlier = NewComponent(HUDElement::kTypeButton, "earlier"); });
    Run(
        [&]
        {
            NewGameHUD();
            HUDElement* pLogo = pTree->GetElementFromTag("Game.GameLogo");
            const ScriptValue oAction = Handle(pTree->GetActionFromTag("Game.FadeOut"));
            const ScriptValue aBad[] = {Nil(), N(1), oAction, oEarlier};
            // Each row gives the inputs that follow the bad handle, the number of results and
            // their printed form. Those inputs are valid, so the handle is what causes the answer.
            // Bindings that fall back to the default user, such as hud_getComponent, don't belong
            // in this table.
            const struct
            {
                uint32 iSlot;
                std::vector<ScriptValue> aMore;
                int iResults;
                const char* pExpected;
            } aRows[] = {
                {Slot::hud_getComponentCount, {}, 1, "0"},
                {Slot::hud_getComponentAt, {N(0)}, 1, "nil"},
                {Slot::hud_newTemplateInstance, {T("Game"), T("Bad")}, 1, "false"},
                {Slot::hud_destroyTemplateInstance, {T("Game")}, 0, ""},
                {Slot::hud_getComponentTag, {}, 1, "nil"},
                {Slot::hud_getComponentType, {}, 1, "nil"},
                {Slot::hud_destroyComponent, {}, 0, ""},
                {Slot::hud_getContainerChildCount, {}, 1, "0"},
                {Slot::hud_getContainerChildAt, {N(0)}, 1, "nil"},
                {Slot::hud_getComponentContainer, {}, 1, "nil"},
                {Slot::hud_setComponentContainer, {Handle(pLogo)}, 1, "false"},
                {Slot::hud_getFocusedComponent, {}, 1, "nil"},
                {Slot::hud_setFocus, {}, 1, "false"},
                {Slot::hud_killFocus, {}, 1, "false"},
                {Slot::hud_enterModalMode, {}, 1, "false"},
                {Slot::hud_leaveModalMode, {}, 0, ""},
                {Slot::hud_getUnderCursorComponent, {}, 1, "nil"},
                {Slot::hud_getComponentAtPoint, {N(50), N(50)}, 1, "nil"},
                {Slot::hud_checkValidity, {}, 1, "false"},
                {Slot::hud_setCursorVisible, {B(false)}, 0, ""},
                {Slot::hud_getCursorPosition, {}, 2, "50, 50"},
                {Slot::hud_setCursorPosition, {N(10), N(10)}, 0, ""},
                {Slot::hud_forceCursorShape, {N(5)}, 0, ""},
            };
            // Counted once the template is in place, so the comparison after the loop doesn't
            // depend on what the first call left behind.
            const uint32 iCount = pTree->GetElementCount();
            for (const auto& r : aRows)
                for (const ScriptValue& v : aBad)
                {
                    // The bad value always goes first, where these bindings take their user or
                    // component.
                    std::vector<ScriptValue> aIn = {v};
                    aIn.insert(aIn.end(), r.aMore.begin(), r.aMore.end());
                    EXPECT_EQ(r.pExpected, Show(CallWith(r.iSlot, aIn, r.iResults)))
                        << r.iSlot << " " << Show(v);
                }
            EXPECT_EQ(iCount, pTree->GetElementCount());
            EXPECT_TRUE(pTree->IsCursorVisible());
            // The row that sets the cursor to 10, 10 would have left 10 / 50 - 1 = -0.8 here if
            // any bad handle had reached the tree. The checks around this one do the same for the
            // other rows that change something.
            EXPECT_EQ(0.0f, pTree->GetCursorPosition().x);
            EXPECT_EQ(HUDTree::kCursorShapeDefault, pTree->GetInputState().iForcedCursorShape);
            EXPECT_EQ(nullptr, pTree->GetElementFromTag("Bad.timeTxt"));
            EXPECT_EQ(0u, pTree->GetModalElements().GetCount());

            // The exported-only leftover takes anything and answers nothing.
            const ScriptValue aAny[2] = {User(), N(3)};
            // Called as a plain function, not through a slot. It returns 0 results, so there is
            // nothing to store and the output pointer can be null.
            EXPECT_EQ(0, QelX_AIScriptAPI_hud_deprecatedFunction(2, aAny, nullptr));
        });
}

} // namespace
