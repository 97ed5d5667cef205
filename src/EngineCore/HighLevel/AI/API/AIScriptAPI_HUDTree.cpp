//------------------------------------------------------------------------------
// hud bindings of a user's HUD tree: components found by tag and by index,
// made and destroyed, template instances, container links, focus, the modal
// list, the components under the cursor or a point, the consistency check
// and the cursor.
//
// getComponent and newComponent take the user given, else the game's
// default user; the others take only the user given. A remote user is none.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
// The point given in percent at p[0], p[1], in HUD space.
Vector2 ReadHUDPoint(const QelX::AIVariable* p)
{
    // The callers pass pIn + 1 because argument 0 is the user handle, so p[0] and p[1] are the
    // script's second and third arguments.
    return Vector2(ReadHUDCoordinate(p[0]), ReadHUDCoordinate(p[1]));
}
} // namespace

//------------------------------------------------------------------------------
// Components
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getComponent)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    // A missing tree and a lookup that finds nothing both end as a null component, so the script
    // cannot tell them apart.
    return WriteHUDComponent(pOut[0], pTree ? pTree->GetElementFromTag(ReadString(pIn[1])) : nullptr);
}

// Gives the exclusive upper bound for the index of getComponentAt. A user without a tree counts 0,
// so a loop over the components simply does not run.
QEL_HUD_BINDING(getComponentCount)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteNumber(pOut[0], pTree ? (float)pTree->GetElementCount() : 0.0f);
}

QEL_HUD_BINDING(getComponentAt)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    // The tree is tested before the count is asked for, and the index before the element is
    // fetched. With 3 components, indices 0 to 2 reach GetElementAt, while 3 gives a null
    // component.
    return WriteHUDComponent(pOut[0],
                             pTree && i < pTree->GetElementCount() ? pTree->GetElementAt(i) : nullptr);
}

QEL_HUD_BINDING(newComponent)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    // Without a tree the kind and tag are not read and nothing is created.
    if (!pTree) return WriteNil(pOut[0]);
    const uint8 iKind = ReadByte(pIn[1]);
    // The tag is optional. The argument count is checked before pIn[2] is touched, since with only
    // the user and the kind given there is no third argument to read. CreateElement then gets a
    // null tag instead of an empty string.
    const char* pTag = HasArgument(iArgumentCount, 3) ? ReadString(pIn[2]) : nullptr;
    return WriteHUDComponent(pOut[0], pTree->CreateElement(iKind, pTag));
}

QEL_HUD_BINDING(destroyComponent)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Destruction goes through the tree that owns the component, which is why no user argument is
    // needed. A handle that no longer resolves makes the call do nothing.
    if (p && p->pTree) p->pTree->DestroyElement(p);
    return 0;
}

QEL_HUD_BINDING(getComponentTag)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    const char* pTag = p && p->pTree ? p->pTree->GetElementTag(p) : nullptr;
    // Nil covers a handle that does not resolve, a component with no tree and a tree that gives no
    // tag for it.
    return pTag ? WriteString(pOut[0], pTag) : WriteNil(pOut[0]);
}

QEL_HUD_BINDING(getComponentType)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The kind is a number, so failure is nil rather than 0, which could be taken for a kind.
    return p ? WriteNumber(pOut[0], (float)p->iType) : WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// Templates
//------------------------------------------------------------------------------
QEL_HUD_BINDING(newTemplateInstance)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    const char* pName = ReadString(pIn[1]);
    const char* pInstance = ReadString(pIn[2]);
    // An empty template name is refused before the resource lookup. The instance name is passed on
    // to the tree unchecked.
    if (!pTree || !pName || !pName[0]) return WriteBoolean(pOut[0], false);
    Resource* pTemplate = GetScriptNamedResource(Resource::kTypeHUDTemplate, pName);
    if (!pTemplate) return WriteBoolean(pOut[0], false);
    const bool bDone = pTree->InstanciateTemplate(static_cast<HUDTemplate*>(pTemplate), pInstance);
    // Gives back the reference that came with the lookup, whether or not the instance was made.
    // Without it each call would keep the template resource alive. The result is stored first so
    // that this runs on both outcomes.
    pTemplate->Release();
    return WriteBoolean(pOut[0], bDone);
}

QEL_HUD_BINDING(destroyTemplateInstance)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    if (pTree) pTree->DestroyTemplateInstance(ReadString(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Containers
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getContainerChildCount)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The kind is not tested here: the count is that of the child list, whatever the component is.
    return WriteNumber(pOut[0], p ? (float)p->aChildren.GetCount() : 0.0f);
}

QEL_HUD_BINDING(getContainerChildAt)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    // The bound is checked against the current child list, so an index kept from before a change
    // may name another child or none.
    return WriteHUDComponent(pOut[0], p && i < p->aChildren.GetCount() ? p->aChildren[i] : nullptr);
}

QEL_HUD_BINDING(getComponentContainer)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // A component without a parent gives the same null answer as a handle that does not resolve.
    return WriteHUDComponent(pOut[0], p ? p->pParent : nullptr);
}

// The container refuses a component of another tree, itself and its own
// ancestors: a loop would make the layout and the destruction recurse for
// ever.
QEL_HUD_BINDING(setComponentContainer)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    HUDElement* pContainer = ResolveHUDComponent(pIn[1]);
    // Argument 0 is the child and argument 1 the container. The tests run left to right, so
    // ContainerAddChild is reached only when both handles resolve and the second is a container.
    const bool bDone = p && pContainer && pContainer->IsContainer() && pContainer->ContainerAddChild(p);
    return WriteBoolean(pOut[0], bDone);
}

//------------------------------------------------------------------------------
// Focus and the modal list
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getFocusedComponent)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteHUDComponent(pOut[0], pTree ? pTree->GetFocusedElement() : nullptr);
}

QEL_HUD_BINDING(setFocus)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The tree comes from the component itself, so focus is set in the tree it belongs to,
    // whichever user that is.
    return WriteBoolean(pOut[0], p && p->pTree && p->pTree->SetFocusedElement(p));
}

QEL_HUD_BINDING(killFocus)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    // Clearing the focus is the same call as setting it, with null as the element. That leaves no
    // component to take the tree from, hence the user argument.
    return WriteBoolean(pOut[0], pTree && pTree->SetFocusedElement(nullptr));
}

QEL_HUD_BINDING(enterModalMode)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteBoolean(pOut[0], p && p->pTree && p->pTree->EnterModalLoop(p));
}

QEL_HUD_BINDING(leaveModalMode)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Unlike enterModalMode, this reports nothing to the script.
    if (p && p->pTree) p->pTree->LeaveModalLoop(p);
    return 0;
}

//------------------------------------------------------------------------------
// Under the cursor or a point
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getUnderCursorComponent)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    // Takes the hovered element from the tree's input elements, whereas getComponentAtPoint
    // searches at coordinates the script supplies.
    return WriteHUDComponent(pOut[0], pTree ? pTree->GetInputElements().pHovered : nullptr);
}

QEL_HUD_BINDING(getComponentAtPoint)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteHUDComponent(pOut[0], pTree ? pTree->FindUnderCoordElement(ReadHUDPoint(pIn + 1)) : nullptr);
}

QEL_HUD_BINDING(checkValidity)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    // False means either a failed check or no tree for that user.
    return WriteBoolean(pOut[0], pTree && pTree->CheckValidity());
}

//------------------------------------------------------------------------------
// Cursor
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setCursorVisible)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    if (pTree) pTree->SetCursorVisible(ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getCursorPosition)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    // The fallback is a point in HUD space, so it goes through ToPercent just as a real position
    // does.
    const Vector2 v = pTree ? pTree->GetCursorPosition() : Vector2(0.0f, 0.0f);
    WriteNumber(pOut[0], ToPercent(v.x));
    // The return value is the number of results: 1 for x, already written, plus the count for y.
    // Returning the last count alone would leave one of the two out.
    return 1 + WriteNumber(pOut[1], ToPercent(v.y));
}

QEL_HUD_BINDING(setCursorPosition)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    if (pTree) pTree->SetCursorPosition(ReadHUDPoint(pIn + 1));
    return 0;
}

QEL_HUD_BINDING(forceCursorShape)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    if (pTree) pTree->SetForcedCursorShape(ReadByte(pIn[1]));
    return 0;
}

// Kept for old models that still call it; it does nothing.
QEL_HUD_BINDING(deprecatedFunction)
{
    // No argument is read and no result is written.
    return 0;
}
