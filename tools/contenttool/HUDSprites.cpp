//------------------------------------------------------------------------------
// contenttool, HUD sprite sheets: textures drawn from a few filled shapes, so
// that each picture lies at the texture coordinates the game's code selects
// with a component's background-image offset.
//
//   <SpriteSheet name="PauseSprites" size="512">
//     <Sprite uv="0 0.8" size="0.2 0.2">
//       <Box from="0.05 0.05" to="0.95 0.95" radius="0.15" color="1E3C78FF"
//            color2="3060C0FF"/>
//       <Circle center="0.5 0.5" radius="0.2" color="FFFFFFFF"/>
//       <Ring center="0.5 0.5" radius="0.3" width="0.06" from="-60" to="60"
//             color="FFFFFFFF"/>
//       <Line from="0.2 0.2" to="0.8 0.8" width="0.08" color="FF3030FF"/>
//       <Poly points="0.2 0.4 0.5 0.8 0.8 0.4" color="FFFFFFFF"/>
//     </Sprite>
//   </SpriteSheet>
//
// size: the square texture's side in pixels, a power of two from 8 to 2048.
// A sprite covers texture coordinates uv to uv + size (u to the right, v
// upwards, 0 to 1 over the sheet); its shapes are given in the sprite's own
// coordinates, 0 0 at its bottom left and 1 1 at its top right, and are laid
// over each other in order. Colours are RRGGBBAA; a box's color2 is the
// colour of its top edge (a vertical gradient from color). A ring's from and
// to are angles in degrees, counter-clockwise from the right (the whole ring
// by default). Pixels no sprite covers are transparent.
//------------------------------------------------------------------------------
#include "HUDSprites.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Draws sprite sheets from simple filled shapes and writes them as TGA-encoded textures.
// WriteHUDSpriteSheet checks the name and size, then uses a SheetReader to turn each <Sprite> into
// a Sprite with its list of Shapes, and DrawSprite paints it at once into a pixel buffer shared by
// the whole sheet. Shapes answer two questions for a sample point, whether they hold it and what
// colour they have there, so that drawing needs to know nothing about the kinds. The file is
// opened only after all sprites have been read and the image encoded, so a bad description leaves
// no partial sheet.
bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

// Channels run from 0 to 1 and are not premultiplied; DrawSprite multiplies by alpha while it lays
// the shapes over each other.
struct RGBA
{
    float r = 0, g = 0, b = 0, a = 0;
};

// Linear blend of all four channels, alpha included: t = 0 gives a and t = 1 gives b. The caller
// keeps t within 0 to 1.
RGBA Mix(const RGBA& a, const RGBA& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// One filled shape in sprite coordinates.
struct Shape
{
    enum Kind
    {
        kBox,
        kCircle,
        kRing,
        kLine,
        kPoly
    } eKind = kBox;
    // The meaning depends on the kind: aA is the lower left corner of a box, the centre of a
    // circle or ring, or the start of a line; aB is the upper right corner or the end of the line.
    // The defaults make a box without corners fill the sprite.
    float aA[2] = {0, 0}, aB[2] = {1, 1};
    // The width is the full thickness of a ring or line, half of it on either side. The angles are
    // in degrees and are used only when bArc is set.
    float fRadius = 0, fWidth = 0, fFrom = 0, fTo = 360;
    bool bArc = false;
    std::vector<float> aPoints;
    RGBA cColor, cColor2;
    bool bGradient = false;

    // Whether the point lies inside.
    bool Holds(float x, float y) const
    {
        switch (eKind)
        {
        case kBox:
        {
            // A box whose corners are given the wrong way round holds no point at all, since any x
            // or y then fails one of the tests.
            if (x < aA[0] || x > aB[0] || y < aA[1] || y > aB[1]) return false;
            // The radius is capped at half the shorter side, so that the corners cannot overlap: a
            // box of 0.4 by 0.1 with radius 0.15 uses 0.05 and gets fully round ends.
            const float r = std::min(fRadius, 0.5f * std::min(aB[0] - aA[0], aB[1] - aA[1]));
            if (r <= 0) return true;
            // The nearest point of the inner box, which is the box shrunk by r on all sides.
            // Within the straight parts the distance to it is at most r, so only the corners are
            // cut.
            const float cx = std::clamp(x, aA[0] + r, aB[0] - r), cy = std::clamp(y, aA[1] + r, aB[1] - r);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        }
        case kCircle:
            return (x - aA[0]) * (x - aA[0]) + (y - aA[1]) * (y - aA[1]) <= fRadius * fRadius;
        case kRing:
        {
            const float dx = x - aA[0], dy = y - aA[1], d = std::sqrt(dx * dx + dy * dy);
            // Tests the distance from the middle line of the ring: radius 0.3 and width 0.06 hold
            // distances from 0.27 to 0.33.
            if (std::fabs(d - fRadius) > fWidth * 0.5f) return false;
            if (!bArc) return true;
            // atan2 gives -180 to 180 degrees, so the angle is first moved by whole turns into the
            // range that starts at fFrom. With from 300 and to 420, a point at -10 becomes 350 and
            // one at 30 becomes 390; both lie in the arc.
            float fAngle = std::atan2(dy, dx) * 57.29578f;
            while (fAngle < fFrom) fAngle += 360.0f;
            while (fAngle > fFrom + 360.0f) fAngle -= 360.0f;
            return fAngle <= fTo;
        }
        case kLine:
        {
            const float vx = aB[0] - aA[0], vy = aB[1] - aA[1], l = vx * vx + vy * vy;
            // The place of the nearest point along the line, 0 at the start and 1 at the end. The
            // clamp gives the line round ends, and the test on l avoids a division by zero, so a
            // line of no length is drawn as a dot.
            const float t = l > 0 ? std::clamp(((x - aA[0]) * vx + (y - aA[1]) * vy) / l, 0.0f, 1.0f) : 0.0f;
            const float px = aA[0] + t * vx - x, py = aA[1] + t * vy - y;
            // Compares squares, which saves the root: a quarter of the squared width is the square
            // of half the width.
            return px * px + py * py <= fWidth * fWidth * 0.25f;
        }
        case kPoly:
        {
            bool bIn = false;
            const size_t n = aPoints.size() / 2;
            // Even-odd rule: counts the edges to the right of the point, j being the corner before
            // i, so the outline closes itself. Points makes sure of at least three corners, so n -
            // 1 cannot wrap.
            for (size_t i = 0, j = n - 1; i < n; j = i++)
            {
                const float xi = aPoints[2 * i], yi = aPoints[2 * i + 1], xj = aPoints[2 * j], yj = aPoints[2 * j + 1];
                // The first test lets through only edges with one end above y, which also keeps yj
                // - yi from being zero. In the triangle 0.2 0.4, 0.5 0.8, 0.8 0.4 the point 0.5
                // 0.5 has edges at x 0.275 and 0.725; only the second lies to its right, so it is
                // inside.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) bIn = !bIn;
            }
            return bIn;
        }
        }
        return false;
    }
    RGBA ColorAt(float y) const
    {
        // A box without height would divide by zero below, so it takes the plain colour.
        if (!bGradient || aB[1] <= aA[1]) return cColor;
        // In a box from y 0.2 to y 0.6, a sample at 0.3 has t = 0.25, a quarter of the way from
        // cColor at the bottom to cColor2 at the top.
        return Mix(cColor, cColor2, std::clamp((y - aA[1]) / (aB[1] - aA[1]), 0.0f, 1.0f));
    }
};

struct Sprite
{
    float aUV[2] = {0, 0}, aSize[2] = {1, 1};
    std::vector<Shape> aShapes;
};

class SheetReader
{
public:
    explicit SheetReader(const std::string& sSheet) : sName(sSheet) {}

    bool Floats(const XMLNode& n, const char* pAttribute, float* aOut, uint32 iCount, bool bRequired)
    {
        const char* p = n.Attribute(pAttribute);
        // A missing optional attribute keeps the caller's default and succeeds; a missing required
        // one prints and fails.
        if (!p) return !bRequired || Problem(Where(n) + ": needs '" + pAttribute + "'");
        std::istringstream oIn(p);
        oIn.imbue(std::locale::classic());
        for (uint32 i = 0; i < iCount; i++)
        {
            if (!(oIn >> aOut[i]) || !std::isfinite(aOut[i]))
                return Problem(Where(n) + ": '" + pAttribute + "' needs " + std::to_string(iCount) + " numbers");
        }
        return true;
    }
    bool Color(const XMLNode& n, const char* pAttribute, RGBA& c, bool bRequired)
    {
        const char* p = n.Attribute(pAttribute);
        if (!p) return !bRequired || Problem(Where(n) + ": needs '" + pAttribute + "'");
        char* pEnd = nullptr;
        const unsigned long i = strtoul(p, &pEnd, 16);
        if (strlen(p) != 8 || *pEnd) return Problem(Where(n) + ": '" + pAttribute + "' is a colour RRGGBBAA");
        // Red is in the highest byte and alpha in the lowest, so 1E3C78FF has red 0x1E = 30,
        // stored as 30 / 255.
        c = {((i >> 24) & 0xFF) / 255.0f, ((i >> 16) & 0xFF) / 255.0f, ((i >> 8) & 0xFF) / 255.0f,
             (i & 0xFF) / 255.0f};
        return true;
    }
    bool Points(const XMLNode& n, std::vector<float>& a)
    {
        const char* p = n.Attribute("points");
        if (!p) return Problem(Where(n) + ": needs 'points'");
        std::istringstream oIn(p);
        oIn.imbue(std::locale::classic());
        float f;
        while (oIn >> f)
        {
            if (!std::isfinite(f)) break;
            a.push_back(f);
        }
        // The loop ends at the first thing that is not a number, and only reaching the end of the
        // text is a proper ending, so "0.2 0.4 x" is refused. Six values make three corners, and
        // an odd count would leave an x without its y.
        if (!oIn.eof() || a.size() < 6 || a.size() % 2)
            return Problem(Where(n) + ": 'points' needs three or more pairs of numbers");
        return true;
    }
    bool ReadShape(const XMLNode& n, Shape& s)
    {
        const std::string sKind = n.GetName().GetBuffer();
        // The plain colour is read first because each kind of shape needs it.
        if (!Color(n, "color", s.cColor, true)) return false;
        if (sKind == "Box")
        {
            s.eKind = Shape::kBox;
            s.bGradient = n.Attribute("color2") != nullptr;
            return Floats(n, "from", s.aA, 2, false) && Floats(n, "to", s.aB, 2, false) &&
                   Floats(n, "radius", &s.fRadius, 1, false) && Color(n, "color2", s.cColor2, false);
        }
        if (sKind == "Circle")
        {
            s.eKind = Shape::kCircle;
            return Floats(n, "center", s.aA, 2, true) && Floats(n, "radius", &s.fRadius, 1, true);
        }
        if (sKind == "Ring")
        {
            s.eKind = Shape::kRing;
            // Either angle alone makes an arc, the other keeping its default of 0 or 360. In a
            // ring "from" and "to" are single angles, in a box or line they are points.
            s.bArc = n.Attribute("from") || n.Attribute("to");
            return Floats(n, "center", s.aA, 2, true) && Floats(n, "radius", &s.fRadius, 1, true) &&
                   Floats(n, "width", &s.fWidth, 1, true) && Floats(n, "from", &s.fFrom, 1, false) &&
                   Floats(n, "to", &s.fTo, 1, false);
        }
        if (sKind == "Line")
        {
            s.eKind = Shape::kLine;
            return Floats(n, "from", s.aA, 2, true) && Floats(n, "to", s.aB, 2, true) &&
                   Floats(n, "width", &s.fWidth, 1, true);
        }
        if (sKind == "Poly")
        {
            s.eKind = Shape::kPoly;
            return Points(n, s.aPoints);
        }
        return Problem(Where(n) + ": unknown shape");
    }
    bool ReadSprite(const XMLNode& n, Sprite& o)
    {
        if (!Floats(n, "uv", o.aUV, 2, true) || !Floats(n, "size", o.aSize, 2, true)) return false;
        // The small tolerance is for sums such as 0.8 + 0.2, which may round to just above 1;
        // DrawSprite limits its pixel range to the sheet, so this cannot run past the buffer. The
        // negated form also refuses values that compare false.
        if (!(o.aSize[0] > 0 && o.aSize[1] > 0 && o.aUV[0] >= 0 && o.aUV[1] >= 0 && o.aUV[0] + o.aSize[0] <= 1.0001f &&
              o.aUV[1] + o.aSize[1] <= 1.0001f))
            return Problem(Where(n) + ": the sprite lies outside the sheet");
        for (uint32 i = 0; i < n.GetChildCount(); i++)
        {
            const XMLNode& c = *n.GetChild(i);
            if (c.GetKind() != XMLNode::kKindElement) continue;
            // The shape is added first and filled in place; if reading fails, the caller drops the
            // whole sprite.
            o.aShapes.emplace_back();
            if (!ReadShape(c, o.aShapes.back())) return false;
        }
        return true;
    }

    std::string Where(const XMLNode& n) const
    {
        return "sprite sheet '" + sName + "', <" + n.GetName().GetBuffer() + ">";
    }

private:
    std::string sName;
};

// Four by four samples a pixel; the shapes laid over each other in order.
void DrawSprite(const Sprite& o, uint32 iSide, std::vector<uint8_t>& aPixels)
{
    // Rounded outwards so that partly covered edge pixels are included: on a sheet of 512, u from
    // 0.2 to 0.4 is 102.4 to 204.8 and gives the columns 102 to 204.
    const uint32 x0 = (uint32)std::floor(o.aUV[0] * iSide), y0 = (uint32)std::floor(o.aUV[1] * iSide);
    const uint32 x1 = std::min(iSide, (uint32)std::ceil((o.aUV[0] + o.aSize[0]) * iSide));
    const uint32 y1 = std::min(iSide, (uint32)std::ceil((o.aUV[1] + o.aSize[1]) * iSide));
    const int kSamples = 4;
    for (uint32 py = y0; py < y1; py++)
    {
        for (uint32 px = x0; px < x1; px++)
        {
            float r = 0, g = 0, b = 0, a = 0;
            int iInside = 0;
            for (int sy = 0; sy < kSamples; sy++)
            {
                for (int sx = 0; sx < kSamples; sx++)
                {
                    // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel. The second line
                    // turns sheet coordinates into the sprite's own; v grows with py, so row 0 of
                    // the buffer is the bottom of the sheet.
                    const float u = (px + (sx + 0.5f) / kSamples) / iSide, v = (py + (sy + 0.5f) / kSamples) / iSide;
                    const float x = (u - o.aUV[0]) / o.aSize[0], y = (v - o.aUV[1]) / o.aSize[1];
                    if (x < 0 || x > 1 || y < 0 || y > 1) continue;
                    iInside++;
                    // Premultiplied "over" of every shape that holds the sample.
                    float cr = 0, cg = 0, cb = 0, ca = 0;
                    for (const Shape& s : o.aShapes)
                    {
                        if (!s.Holds(x, y)) continue;
                        const RGBA c = s.ColorAt(y);
                        // Half transparent red over opaque white gives red 0.5 + 0.5 = 1, green
                        // and blue 0.5 and alpha 1. Later shapes in the list end up on top.
                        cr = c.r * c.a + cr * (1 - c.a);
                        cg = c.g * c.a + cg * (1 - c.a);
                        cb = c.b * c.a + cb * (1 - c.a);
                        ca = c.a + ca * (1 - c.a);
                    }
                    r += cr;
                    g += cg;
                    b += cb;
                    a += ca;
                }
            }
            // A pixel with no sample inside the sprite is left as it was, so a neighbour's pixel
            // is not cleared. One with at least one sample inside is replaced, not blended, so on
            // a shared border pixel the later sprite wins.
            if (!iInside) continue;
            const float n = (float)(kSamples * kSamples);
            uint8_t* p = &aPixels[((size_t)py * iSide + px) * 4];
            // Un-premultiplied; a transparent pixel keeps black.
            const float fAlpha = a / n;
            // Dividing by a and not by the sample count keeps edges from darkening: with 8 of 16
            // samples in opaque white, the colour is 8 / 8 = 255 and only alpha drops, to 128. The
            // limit of 1 guards against rounding that would overflow the byte.
            p[0] = (uint8_t)std::lround(fAlpha > 0 ? std::min(1.0f, r / a) * 255 : 0);
            p[1] = (uint8_t)std::lround(fAlpha > 0 ? std::min(1.0f, g / a) * 255 : 0);
            p[2] = (uint8_t)std::lround(fAlpha > 0 ? std::min(1.0f, b / a) * 255 : 0);
            p[3] = (uint8_t)std::lround(fAlpha * 255);
        }
    }
}

} // namespace

bool WriteHUDSpriteSheet(const XMLNode& oSheet, const std::string& sWork)
{
    const char* pName = oSheet.Attribute("name");
    // The name becomes the texture's file name, so it may hold neither a folder nor an extension.
    if (!pName || !pName[0] || strchr(pName, '/') || strchr(pName, '.'))
        return Problem("a <SpriteSheet> needs a plain name");
    SheetReader oReader(pName);
    float fSide = 0;
    if (!oReader.Floats(oSheet, "size", &fSide, 1, true)) return false;
    const uint32 iSide = (uint32)fSide;
    // The size is read as a float, so comparing it with its whole part refuses 512.5. A power of
    // two shares no bit with the number below it: 512 & 511 is 0, while 96 & 95 is 64.
    if ((float)iSide != fSide || iSide < 8 || iSide > 2048 || (iSide & (iSide - 1)))
        return Problem(oReader.Where(oSheet) + ": 'size' is a power of two from 8 to 2048");

    // Four bytes a pixel, all zero, so whatever no sprite covers stays transparent black.
    std::vector<uint8_t> aPixels((size_t)iSide * iSide * 4, 0);
    for (uint32 i = 0; i < oSheet.GetChildCount(); i++)
    {
        const XMLNode& c = *oSheet.GetChild(i);
        if (c.GetKind() != XMLNode::kKindElement) continue;
        if (c.GetName() != "Sprite") return Problem(oReader.Where(c) + ": only <Sprite> goes in a sheet");
        Sprite o;
        if (!oReader.ReadSprite(c, o)) return false;
        DrawSprite(o, iSide, aPixels);
    }

    std::vector<uint8_t> aBytes(ImageUtils::GetCompressTGAMaxSize(iSide, iSide, 4));
    // Starts as the capacity of the buffer, which has room for the largest possible result; the
    // same variable later tells WriteBuffer how many bytes to write.
    uint32 iSize = (uint32)aBytes.size();
    if (!ImageUtils::CompressTGA(iSide, iSide, 4, aPixels.data(), aBytes.data(), iSize, true, false))
        return Problem(std::string("cannot encode the sprite sheet '") + pName + "'");
    GFXTexture* pTexture = nullptr;
    // The texture object holds no pixels: it lends its name and its resource type, from which
    // OpenForSave opens the file. It can be released before the bytes are written, because they go
    // through oFile.
    if (!GFXTexture::CreateEmpty(&pTexture)) return false;
    pTexture->SetName(String(pName));
    pTexture->AddFlags(Resource::kFlagCanBeSaved);
    File oFile;
    const bool bOpen = pTexture->OpenForSave(oFile, true);
    pTexture->Release();
    if (!bOpen) return Problem(std::string("cannot write the sprite sheet '") + pName + "'");
    oFile.WriteBuffer(aBytes.data(), 1, iSize);
    if (!oFile.Close()) return Problem(std::string("cannot write the sprite sheet '") + pName + "'");
    (void)sWork;
    return true;
}
