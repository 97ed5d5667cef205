//------------------------------------------------------------------------------
// A colour curve: the renderable of a shape object's curve, drawn by the
// device as a line strip whose colour runs from the start colour to the end
// colour.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Torvane
{
namespace EngineCore
{

class GFXCurve : public GFXRenderable
{
public:
    GFXCurve();
    ~GFXCurve() override {}

    void SetStartColor(GFXColor c) { cStartColor = c; }
    void SetEndColor(GFXColor c) { cEndColor = c; }
    GFXColor GetStartColor() const { return cStartColor; }
    GFXColor GetEndColor() const { return cEndColor; }
    Curve3& GetCurve() { return oCurve; }
    const Curve3& GetCurve() const { return oCurve; }

    Curve3 oCurve;
    GFXColor cStartColor;
    GFXColor cEndColor;
    // Kept with the curve for its owner; drawing does not read them.
    uint8 aFlags[2];

private:
    GFXCurve(const GFXCurve&) = delete;
    GFXCurve& operator=(const GFXCurve&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
