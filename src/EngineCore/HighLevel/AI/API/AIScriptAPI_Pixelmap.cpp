//------------------------------------------------------------------------------
// The pixelmap package: scripts draw into loaded pixel maps. A handle comes
// from getResourceHandle; the map is locked, drawn with pens, fills, brushes
// and modes, filtered, unlocked (which uploads the changed area) and may be
// saved as an image in the cache. Every lock test and every clipping is the
// pixel map's own.
//
// Coordinates are numbers whose low 16 bits are used after truncation (0 and
// below, and NaN, give 0); colour components are integers 0 to 255 (their
// low 8 bits), not the 0 to 1 of the other packages.
//
// A handle stays good only while the map lives: a map freed during the call
// (its last reference released) takes its handles with it, as for objects.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
GFXPixelMap* MapOf(const ScriptValue& v)
{
    return static_cast<GFXPixelMap*>(ResolveHandle(v, AIStack::kHandlePixelMap));
}

uint16 ReadCoordinate(const ScriptValue& v)
{
    return (uint16)(ReadIndex(v) & 0xFFFFu);
}

uint8 ReadComponent(const ScriptValue& v)
{
    return (uint8)(ReadIndex(v) & 0xFFu);
}

// r, g, b, a at p[0..3], packed red highest.
GFXColor ReadComponents(const ScriptValue* p)
{
    return GFXColor::FromBytes(ReadComponent(p[0]), ReadComponent(p[1]), ReadComponent(p[2]), ReadComponent(p[3]));
}

// A file name for the cache folder: a name that climbs out of it or names a
// folder is refused.
bool IsPlainFileName(const char* p)
{
    return p && *p && !strchr(p, '/') && !strchr(p, '\\') && !strstr(p, "..");
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_pixelmap_getResourceHandle(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    const String sName(ReadString(pIn[0]));
    // The search also walks the unnamed resources of every other type: what
    // it finds under a name such as "Temporary resource" (a script's runtime
    // mesh) is a map only when it is of that type.
    const Resource* pFound = pFactory ? pFactory->SearchResource(Resource::kTypePixelMap, sName) : nullptr;
    if (!pFound || pFound->GetType() != Resource::kTypePixelMap) return WriteNil(pOut[0]);
    Resource* p = pFactory->GetResource(Resource::kTypePixelMap, sName);
    if (!p) return WriteNil(pOut[0]);
    // The handle does not keep the map alive: the map's destruction clears it.
    WriteHandle(pOut[0], AIStack::kHandlePixelMap, p);
    p->Release();
    return 1;
}

int QelX_AIScriptAPI_pixelmap_getWidth(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXPixelMap* p = MapOf(pIn[0]);
    return p ? WriteNumber(pOut[0], (float)p->GetWidth()) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_pixelmap_getHeight(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXPixelMap* p = MapOf(pIn[0]);
    return p ? WriteNumber(pOut[0], (float)p->GetHeight()) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_pixelmap_lock(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    return WriteBoolean(pOut[0], p && p->Lock());
}

int QelX_AIScriptAPI_pixelmap_unlock(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->Unlock();
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setPixel(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->SetPixel(ReadCoordinate(pIn[1]), ReadCoordinate(pIn[2]), ReadComponents(pIn + 3));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_getPixel(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXPixelMap* p = MapOf(pIn[0]);
    const uint16 x = ReadCoordinate(pIn[1]), y = ReadCoordinate(pIn[2]);
    if (!p || x >= p->GetWidth() || y >= p->GetHeight() ||
        p->GetPixels().GetCount() != (uint32)p->GetWidth() * p->GetHeight())
        return WriteNilResults(pOut, 4);
    const GFXColor c = p->GetPixel(x, y);
    WriteNumber(pOut[0], (float)c.GetRed());
    WriteNumber(pOut[1], (float)c.GetGreen());
    WriteNumber(pOut[2], (float)c.GetBlue());
    return 3 + WriteNumber(pOut[3], (float)c.GetAlpha());
}

int QelX_AIStack_Callback_pixelmap_getPixels(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    if (!p) return 0;
    QelX::SetNativePointerValue(pOut[0], p->GetPixels().GetItems());
    return 1;
}

int QelX_AIStack_Callback_pixelmap_setPixels(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0]))
        p->SetPixels(static_cast<const GFXColor*>(QelX::GetNativePointerValue(pIn[1])));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_drawPoint(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->DrawPoint(ReadCoordinate(pIn[1]), ReadCoordinate(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_drawLine(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0]))
        p->DrawLine(ReadCoordinate(pIn[1]), ReadCoordinate(pIn[2]), ReadCoordinate(pIn[3]), ReadCoordinate(pIn[4]));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_drawRectangle(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0]))
        p->DrawRectangle(ReadCoordinate(pIn[1]), ReadCoordinate(pIn[2]), ReadCoordinate(pIn[3]),
                         ReadCoordinate(pIn[4]));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setPenColor(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->cPenColor = ReadComponents(pIn + 1);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setFillColor(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->cFillColor = ReadComponents(pIn + 1);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setPenMode(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->iPenMode = (uint8)(ReadIndex(pIn[1]) & 0xFFu);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setFillMode(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->iFillMode = (uint8)(ReadIndex(pIn[1]) & 0xFFu);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setBlendMode(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->iBlendMode = (uint8)(ReadIndex(pIn[1]) & 0xFFu);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setPenBrush(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->sPenBrushName = ReadString(pIn[1]);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_setFillBrush(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->sFillBrushName = ReadString(pIn[1]);
    return 0;
}

int QelX_AIScriptAPI_pixelmap_createBrushFromRectangle(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    return WriteBoolean(pOut[0], p && p->CreateBrushFromRectangle(String(ReadString(pIn[1])), ReadCoordinate(pIn[2]),
                                                                  ReadCoordinate(pIn[3]), ReadCoordinate(pIn[4]),
                                                                  ReadCoordinate(pIn[5])));
}

int QelX_AIScriptAPI_pixelmap_createBrushFromTexture(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    const String sTexture(ReadString(pIn[2]));
    if (!p || sTexture.IsEmpty()) return WriteBoolean(pOut[0], false);
    // The image is looked up under the work path: a name that climbs out of
    // it or is absolute is refused.
    if (!StaysInsideItsFolderOrWarn(sTexture.GetBuffer())) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], p->CreateBrushFromTexture(String(ReadString(pIn[1])), sTexture));
}

int QelX_AIScriptAPI_pixelmap_destroyBrush(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->DestroyBrush(String(ReadString(pIn[1])));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_getBrushCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXPixelMap* p = MapOf(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetBrushCount() : 0.0f);
}

int QelX_AIScriptAPI_pixelmap_getBrushWidth(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    const GFXPixelMap::Brush* b = p ? p->GetBrush(String(ReadString(pIn[1]))) : nullptr;
    return b ? WriteNumber(pOut[0], (float)b->iWidth) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_pixelmap_getBrushHeight(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    const GFXPixelMap::Brush* b = p ? p->GetBrush(String(ReadString(pIn[1]))) : nullptr;
    return b ? WriteNumber(pOut[0], (float)b->iHeight) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_pixelmap_getBrushOrigin(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    const GFXPixelMap::Brush* b = p ? p->GetBrush(String(ReadString(pIn[1]))) : nullptr;
    if (!b) return WriteNilResults(pOut, 2);
    WriteNumber(pOut[0], (float)b->iOriginX);
    return 1 + WriteNumber(pOut[1], (float)b->iOriginY);
}

int QelX_AIScriptAPI_pixelmap_setBrushOrigin(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0]))
        p->SetBrushOrigin(String(ReadString(pIn[1])), ReadCoordinate(pIn[2]), ReadCoordinate(pIn[3]));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_saveToTexture(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GFXPixelMap* p = MapOf(pIn[0]);
    const char* pName = ReadString(pIn[1]);
    return WriteBoolean(pOut[0], p && IsPlainFileName(pName) && p->SaveToTexture(String(pName), 0, 0));
}

int QelX_AIScriptAPI_pixelmap_applyBoxBlur(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->ApplyFilterBox((uint16)(ReadIndex(pIn[1]) & 0xFFFFu));
    return 0;
}

int QelX_AIScriptAPI_pixelmap_applyLaplace(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->ApplyFilterLaplace();
    return 0;
}

int QelX_AIScriptAPI_pixelmap_applySharpen(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPixelMap* p = MapOf(pIn[0])) p->ApplyFilterSharpen();
    return 0;
}

} // extern "C"
