//------------------------------------------------------------------------------
// The engine's own codes of render state and texture stages, as the
// context's requested state holds them. Only the back ends turn them into
// graphics-API values; the device's steps all request state in these.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{
namespace GFXDeviceCodes
{

// Blend factors.
const uint32 kBlendZero = 0x10;
const uint32 kBlendOne = 0x20;
const uint32 kBlendSourceColor = 0x40;
const uint32 kBlendDestinationColor = 0x80;
const uint32 kBlendSourceAlpha = 0x100;
const uint32 kBlendInverseSourceAlpha = 0x200;

// Compare functions of the depth test, and of the stencil test with its
// operations.
const uint32 kCompareLessEqual = 0x800;
const uint32 kCompareGreater = 0x1000;
const uint32 kStencilNever = 0x4000;
const uint32 kStencilAlways = 0x8000;
const uint32 kStencilEqual = 0x10000;
const uint32 kStencilKeep = 0x40000;
const uint32 kStencilReplace = 0x100000;
const uint32 kStencilInvert = 0x800000;

// Fill mode, culled face, shading.
const uint32 kFillSolid = 0x100;
const uint32 kFillWireframe = 0x200;
const uint32 kCullFront = 0x1000000;
const uint32 kCullBack = 0x2000000;
const uint32 kShadeFlat = 0x4000000;
const uint32 kShadeSmooth = 0x8000000;

// Texture-stage operations and their arguments.
const uint32 kOpModulate = 0;
const uint32 kOpModulate2X = 1;
const uint32 kOpAdd = 2;
const uint32 kOpInterpolate = 3;
const uint32 kOpSelect = 4;
const uint32 kArgPrimary = 6;
const uint32 kArgPrevious = 7;
const uint32 kArgConstant = 8;
const uint32 kArgTexture = 9;
const uint32 kArgTexture0 = 10;
const uint32 kArgTexture1 = 11;

// Addressing, filters and coordinate sources of a stage.
const uint32 kAddressWrap = 19;
const uint32 kAddressMirror = 20;
const uint32 kAddressClamp = 21;
const uint32 kAddressBorder = 22;
const uint32 kMinPoint = 23;
const uint32 kMinPointMipPoint = 24;
const uint32 kMinLinear = 26;
const uint32 kMinLinearMipPoint = 27;
const uint32 kMinLinearMipLinear = 28;
const uint32 kMagPoint = 29;
const uint32 kMagLinear = 30;
const uint32 kSourceVertex = 31;
const uint32 kSourceMappingKind1 = 32;
const uint32 kSourcePosition = 35;
const uint32 kSourceProjectedPosition = 36;

// Primitive types of a draw.
const uint32 kPrimitiveTriangles = 0;
const uint32 kPrimitiveFan = 2;
const uint32 kPrimitiveLines = 3;
const uint32 kPrimitiveLineStrip = 4;
const uint32 kPrimitiveQuads = 5;

} // namespace GFXDeviceCodes
} // namespace EngineCore
} // namespace Torvane
