//------------------------------------------------------------------------------
// What the scene package's sources share: the scene a handle names, the
// resources a script names, looked up under the running model's folders, and
// the forms most settings take (a number, a colour), written from tables.
//
// Names come from scripts: an absolute name, or one with a ".." part, would
// reach outside the pack's folders and is refused with a warning, as if no
// resource had that name.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;
class ObjectModel;

namespace ScriptBinding
{

inline Scene* ResolveScene(const QelX::AIVariable& v)
{
    return static_cast<Scene*>(ResolveHandle(v, AIStack::kHandleScene));
}

inline Game* CurrentGame()
{
    return Kernel::GetInstance()->GetCurrentGame();
}

// A colour's red, green and blue with another alpha (an opacity, a factor).
inline GFXColor WithAlpha(GFXColor c, uint8 iAlpha)
{
    return GFXColor::FromBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), iAlpha);
}

// The texture of that name with one reference the caller releases; null for
// an empty or refused name and for a texture that cannot be loaded.
GFXTexture* GetScriptTexture(const char* pName);

// The object model of that name with one reference the caller releases;
// null as above.
ObjectModel* GetScriptObjectModel(const char* pName);

//------------------------------------------------------------------------------
// Settings of one shape: the setter takes the scene and the value read from
// the inputs after it; the getter answers the value, or the default when the
// scene handle does not resolve.
//------------------------------------------------------------------------------
template <typename Set>
inline int SetSceneNumber(const QelX::AIVariable* pIn, Set fnSet)
{
    if (Scene* p = ResolveScene(pIn[0])) fnSet(*p, ReadNumber(pIn[1]));
    return 0;
}

template <typename Get>
inline int GetSceneNumber(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, Get fnGet, float fDefault)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteNumber(pOut[0], p ? fnGet(*p) : fDefault);
}

// Colours take red, green and blue, each byte saturated (above 1 gives 255,
// below 0 and not-a-number 0), with an opaque alpha; the getters answer
// 0, 0, 0 without a scene.
template <typename Set>
inline int SetSceneColor(const QelX::AIVariable* pIn, Set fnSet)
{
    if (Scene* p = ResolveScene(pIn[0])) fnSet(*p, ReadColor(pIn + 1));
    return 0;
}

template <typename Get>
inline int GetSceneColor(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, Get fnGet)
{
    const Scene* p = ResolveScene(pIn[0]);
    return p ? WriteColor(pOut, fnGet(*p)) : WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane

// The two bindings of a number setting: set<Name> stores the number through
// SET (s: the scene, f: the number) and get<Name> answers GET, or DEFAULT
// when the scene handle does not resolve. For the tables of settings.
#define QEL_SCENE_NUMBER_SETTING(Name, SET, GET, DEFAULT)                                                    \
    int QelX_AIScriptAPI_scene_set##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)                 \
    {                                                                                                        \
        return Torvane::EngineCore::ScriptBinding::SetSceneNumber(pIn, [](Torvane::EngineCore::Scene & s,     \
                                                                          float f) { SET; });                 \
    }                                                                                                        \
    int QelX_AIScriptAPI_scene_get##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)            \
    {                                                                                                        \
        return Torvane::EngineCore::ScriptBinding::GetSceneNumber(                                           \
            pIn, pOut, [](const Torvane::EngineCore::Scene& s) { return (float)(GET); }, DEFAULT);           \
    }

// The same for a colour setting: SET takes the colour c.
#define QEL_SCENE_COLOR_SETTING(Name, SET, GET)                                                              \
    int QelX_AIScriptAPI_scene_set##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)                 \
    {                                                                                                        \
        return Torvane::EngineCore::ScriptBinding::SetSceneColor(                                            \
            pIn, [](Torvane::EngineCore::Scene & s, Torvane::EngineCore::GFXColor c) { SET; });              \
    }                                                                                                        \
    int QelX_AIScriptAPI_scene_get##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)            \
    {                                                                                                        \
        return Torvane::EngineCore::ScriptBinding::GetSceneColor(                                            \
            pIn, pOut, [](const Torvane::EngineCore::Scene& s) { return (GET); });                           \
    }
