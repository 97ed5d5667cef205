// Test side of the render-map and reflection tests: render maps held by the
// fixture, cameras that draw into them, the texels of a map's texture, and
// the span of red pixels along a row or a column.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/TextureReadback.h"

#include <cmath>
#include <vector>

namespace QelTest
{

class RenderMapTest : public ShapePassTest
{
protected:
    // A map of the wanted square side, held by the fixture.
    GFXRenderMap* NewRenderMap(uint16 iSide = 64)
    {
        GFXRenderMap* p = nullptr;
        EXPECT_TRUE(GFXRenderMap::Create(&p));
        if (!p) return nullptr;
        p->SetDesiredWidth(iSide);
        p->SetDesiredHeight(iSide);
        aResources.push_back(p);
        return p;
    }
    // A visible camera with tan(field of view) = 0.5 that draws into the map.
    Object* AddMapCamera(const Vector3& vAt, GFXRenderMap* pMap)
    {
        Object* p = AddObject(pScene, Object::kTypeCamera, vAt);
        if (!p) return nullptr;
        Camera(p).fFieldOfView = std::atan(0.5f);
        Camera(p).SetRenderMap(pMap);
        p->Update(true);
        return p;
    }
    // A mirror facing up through the point.
    static Object* AddMirror(Scene* pIn, const Vector3& vAt)
    {
        Object* p = AddObject(pIn, Object::kTypeReflector, vAt);
        if (!p) return nullptr;
        Quaternion q;
        q.SetAngles(-1.5707964f, 0.0f, 0.0f);
        p->GetTransform().SetRotation(q, Transform::kSpaceParent);
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        return p;
    }
    static ObjectReflectorAttributes& Reflector(Object* p)
    {
        return *static_cast<ObjectReflectorAttributes*>(p->GetAttributes(Object::kTypeReflector));
    }
    // An unlit box of the colour and side at the position.
    Object* AddBox(const Vector3& vAt, float fSide, uint32 iRGB)
    {
        return AddShape(pScene, vAt, NewBox(Vector3(fSide, fSide, fSide)), NewUnlit(iRGB));
    }

    // The map's texels, bottom row first, 4 bytes each; the side in iSide.
    struct Texels
    {
        std::vector<uint8_t> a;
        int iSide = 0;
        RGB At(int x, int y) const
        {
            const uint8_t* p = &a[((size_t)y * iSide + x) * 4];
            return RGB{p[0], p[1], p[2]};
        }
        bool IsRed(int x, int y) const { return Near(Channels(0xFF0000), At(x, y), 8); }
    };
    static Texels ReadMap(const GFXRenderMap* pMap)
    {
        Texels o;
        const GFXTexture* pTexture = pMap ? pMap->GetColorTexture() : nullptr;
        if (!pTexture) return o;
        o.a = ReadTexture(pTexture);
        o.iSide = pTexture->iWidth;
        return o;
    }

    // The first and the last index i in [0, n) for which the test holds;
    // (-1, -1) when it holds for none.
    template <typename F>
    static std::pair<int, int> Span(int n, F&& f)
    {
        int iFirst = -1, iLast = -1;
        for (int i = 0; i < n; i++)
            if (f(i))
            {
                if (iFirst < 0) iFirst = i;
                iLast = i;
            }
        return {iFirst, iLast};
    }
    // The pixel centres a projected extent [a, b] (in pixels) covers.
    static std::pair<int, int> Covered(float a, float b)
    {
        return {(int)std::ceil(a - 0.5f), (int)std::floor(b - 0.5f)};
    }
};

} // namespace QelTest
