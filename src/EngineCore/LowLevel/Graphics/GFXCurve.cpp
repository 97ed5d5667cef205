//------------------------------------------------------------------------------
// A colour curve: opaque white at both ends until its owner says otherwise.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Torvane
{
namespace EngineCore
{

GFXCurve::GFXCurve() : cStartColor(0xFFFFFFFFu), cEndColor(0xFFFFFFFFu), aFlags{0, 0} {}

} // namespace EngineCore
} // namespace Torvane
