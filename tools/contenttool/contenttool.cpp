//------------------------------------------------------------------------------
// contenttool: compiles the game's content description into a pack.
//
//   contenttool DESCRIPTION OUT    reads DESCRIPTION (content/QelMain.xml),
//                                  writes every file it describes with the
//                                  engine's own save code under a private
//                                  work folder beside OUT, and packs them
//                                  with the engine's pack builder into OUT
//
// The description:
//
//   <Pack>
//       <Game name="Main">         the game the program runs, saved as
//                                  Games/Main.gam, with the models it
//                                  creates by name as its additional model
//                                  references; every resource their files
//                                  name must be in the pack
//           <AdditionalModel name="dummy"/>
//       </Game>
//       <Sound name="Pickup" wave="sine" from="880" to="1760"
//              seconds="0.2" amplitude="0.5" decay="0.1"/>
//                                  a synthesised effect, encoded as Ogg
//                                  Vorbis: Resources/Sounds/Pickup.snd
//       <Sound name="Menu" notes="A4 C5" beat="0.25" amplitude="0.4"/>
//                                  a loop as a sound (notes and bass as for
//                                  <Music>), for banks: the HUD's music
//       <Sound name="Theme" song="Theme"/>
//                                  a song of the <Songs> description as a
//                                  sound
//       <Songs file="music/Songs.xml"/>
//                                  songs composed by code: musics, and the
//                                  analyses and documents written from them
//                                  (SongContent.cpp)
//       <Music name="Ride" beat="0.25" amplitude="0.5"
//              notes="A4 C5 - E5" bass="A2 E2"/>
//                                  a loop, one note (or '-' rest) per beat
//                                  over evenly shared bass notes:
//                                  Resources/Musics/Ride.mus
//       <SoundBank name="Effects"> a bank of the sounds above by id:
//           <Entry id="0" sound="Pickup"/>
//       </SoundBank>               Resources/SoundBanks/Effects.snb
//       <Texture name="Checker" format="tga" pattern="checker" size="64"
//                cell="8" color="FFFFFF" color2="202020"/>
//                                  a texture drawn by code: "flat" (color),
//                                  "checker" (cells of color and color2),
//                                  "stripes" (rows of cell texels, color and
//                                  color2 in turn), "gradient" (color at
//                                  the bottom to color2 at the top) or
//                                  "wheel" (each column a hue round the
//                                  colour wheel from red, every channel
//                                  between color2 and color) or "dot" (color
//                                  in a soft round spot: alpha times the
//                                  falloff from the middle to nothing at the
//                                  edge, for particles), written
//                                  as a TGA (32-bit with
//                                  an alpha="0".."255", else 24-bit) or a JPEG:
//                                  Resources/Textures/Checker.tga
//       <Material name="Track" texture="Checker" diffuse="FFFFFF"
//                 ambient="808080" doublesided="1" fog="1" lit="1"/>
//                                  a material whose first map is a texture of
//                                  the pack, with optional diffuse and
//                                  ambient colours (RRGGBB, opaque), drawn
//                                  from both sides, fogged and lit by the
//                                  scene's dynamic lights when asked (0 or 1,
//                                  0 by default), saved by the material's own
//                                  writer:
//                                  Resources/Materials/Track.mat
//       <Material name="Tint" texture="Checker" effectmap="Wheel" effect="2"
//                 emissive="102030" opacity="0.5" additive="1"/>
//                                  optionally a texture of the pack as effect
//                                  map 1, the effect type (1 to 10) that
//                                  combines the maps, an emissive colour,
//                                  an opacity (0 to 1) and additive
//                                  blending
//       <Mesh name="Crate" shape="box" x="1" y="1" z="1"/>
//       <Mesh name="Ball" shape="sphere" radius="0.5" segments="16"/>
//       <Mesh name="Pillar" shape="cylinder" radius="0.5" height="2"
//             segments="16" caps="1"/>
//       <Mesh name="Ground" shape="plane" x="10" z="10" cell="1"/>
//                                  a mesh from the engine's generator, centred
//                                  on the origin (the cylinder stands on it
//                                  along +Y, closed at both ends unless caps
//                                  is 0; the plane faces +Y):
//                                  Resources/Meshes/Crate.msh
//       <Mesh name="Tube" shape="pathtube" .../>
//       <Mesh name="Pane" shape="panels" .../>
//       <Mesh name="Hoop" shape="ring" .../>
//                                  a tube round a clip's line, flat panels
//                                  and a flat ring (TrackContent.cpp)
//       <Obstacle name="Wall" material="Track" panels="..." sensor="1" .../>
//                                  a model whose shape is its panels, with a
//                                  box sensor each (TrackContent.cpp)
//       <Font name="Sans" kind="dynamic" file="/usr/share/fonts/.../X.ttf"
//             pagesize="512"/>
//                                  a dynamic font holding the bytes of a font
//                                  file, rendered as text needs its glyphs,
//                                  on pages of pagesize texels:
//                                  Resources/Fonts/Sans.fnt
//       <Font name="SansCells" kind="static" file="..." texture="SansCells"
//             cell="32" codepage="0"/>
//                                  a static font whose 16 x 16 cell texture
//                                  is drawn here from the font file (white,
//                                  coverage in alpha, each cell's character
//                                  by the code page) and written as a TGA:
//                                  Resources/Textures/SansCells.tga, with
//                                  each cell's advance as its width
//       <Movie name="Intro" width="160" height="120" frames="24" fps="12"
//              colours="FF0000 00FF00" tone="440"/>
//                                  a clip whose frame k is the k-th colour
//                                  (cycled; none: the generator's wheel), or
//                                  with picture="tube" a flight down the
//                                  ride's ringed tube toward its light,
//                                  Theora with a Vorbis tone (0: silent):
//                                  Resources/Movies/Intro.ogg
//       <ParticleSystem name="Sparks" texture="Spark" emitter="cone"
//                       max="64" rate="0.5" life="1.5" speed="0.6"
//                       gravity="0.3" additive="1"/>
//                                  an emitter's parameters over a texture of
//                                  the pack: emitter point, cone, disc, ring,
//                                  sphere or line; max particles (1..4096);
//                                  rate, speed 0..1; life in seconds
//                                  (0..31.875); gravity -1..1; optional
//                                  additive 0 or 1, share alive at the start
//                                  alive 0..1, autostart 0 or 1 (1 by
//                                  default), four colors RRGGBBAA and four
//                                  sizes (world units) over a particle's
//                                  life:
//                                  Resources/Particles/Sparks.par
//       <Trail name="Streak" texture="Streak" max="32" life="0.6"
//              step="0.05" additive="1" wrap="0"/>
//                                  a ribbon over a texture of the pack: max
//                                  segments (1..1023), segment life and
//                                  generation step in seconds, optional
//                                  additive and wrap 0 or 1:
//                                  Resources/Trails/Streak.tra
//       <AnimClip name="Path">     an animation clip, one channel per
//           <Channel name="path">  animated thing (a joint or an object
//                                  channel), each with up to three tracks
//               <Translation keys="0: 0 0 0; 10: 20 1.5 -3"/>
//               <Rotation keys="0: 0 0 0; 10: 0 15 -2"/>
//               <Scale keys="0: 1 1 1; 10: 2 2 2"/>
//                                  keys "frame: x y z" by rising whole
//                                  frames; rotations as angles in degrees
//                                  about X, Y and Z (the engine's Euler
//                                  order)
//           </Channel>
//           <Channel name="rider" path="Path/path" from="2" to="400">
//                                  a channel that follows another clip's
//                                  channel: its translation and rotation
//                                  are that channel's from frame 'from' to
//                                  'to' (keys at both ends and at the keys
//                                  between), beside its own other tracks
//       </AnimClip>                Resources/AnimClips/Path.ani
//       <AnimBank name="Path">     a bank of the clips above by id:
//           <Entry id="0" clip="Path"/>
//       </AnimBank>                Resources/AnimBanks/Path.anb
//       <Model name="dummy"/>      an object model whose default object is
//                                  an empty object, saved by the model's own
//                                  writer: Models/dummy.mdo
//       <Model name="Crate" mesh="Crate" material="Track"/>
//                                  a model whose default object is a shape
//                                  over a mesh of the pack with the material
//                                  on every subset
//       <Model name="Panes">       a group of shapes, each placed at x y z
//           <Part mesh="Crate" material="Track" x="0" y="1" z="0"/>
//       </Model>
//       <Model name="Beat" mesh="Crate" material="Track" animbank="Path"
//              channel="path" animflags="4"/>
//                                  a model or part with an animation
//                                  controller on a bank of the pack, posing
//                                  the object from the channel (optional),
//                                  with the controller flags (optional; 4,
//                                  playback on, by default)
//       <Model name="Fx">          a model whose default object carries
//           <Emitter system="Sparks" position="0 0 -2" rotation="0 0 15"/>
//           <Trail trail="Streak" anchor0="0 1 0" anchor1="0 1.25 0"/>
//       </Model>                   effects: emitters of the pack's particle
//                                  systems (position and rotation, degrees
//                                  about X, Y and Z, in the object's space)
//                                  and trails of the pack's trails between
//                                  two anchors
//       <Model name="Gem" mesh="Crate" material="Track">
//           <Sensor id="6" min="-0.5 -0.5 -0.5" max="0.5 0.5 0.5"/>
//           <Light type="point" color="FFFFFF" flags="5"/>
//       </Model>                   sensors and a light on the default
//                                  object (ObjectContent.h)
//       <Model name="Holder">
//           <Child model="Fx"/>    sub-objects made from models described
//       </Model>                   before this one (ObjectContent.h)
//       <Scenes file="Scenes.xml"/>
//                                  scenes, described in that file beside
//                                  this one (SceneContent.cpp), which the
//                                  game references: Scenes/<scene>.scn
//       <HUD file="HUD.xml"/>      HUD templates, described in that file
//                                  beside this one (HUDContent.cpp):
//                                  Resources/HUD/<template>.hud
//   </Pack>
//
// The pack is built in the work folder and renamed onto OUT, so OUT is
// either the old pack or the whole new one.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "AIContent.h"
#include "HUDContent.h"
#include "ObjectContent.h"
#include "SceneContent.h"
#include "SongContent.h"
#include "TrackContent.h"
#include "OggVorbisWriter.h"
#include "TheoraClipWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

void PrintProblem(int32, const char* pText)
{
    fprintf(stderr, "contenttool: %s\n", pText);
}

int Usage()
{
    fprintf(stderr, "usage: contenttool DESCRIPTION OUT\n");
    return 2;
}

// Names become file names in the pack: one plain path component.
bool IsPlainName(const char* pName)
{
    if (!pName || !pName[0] || strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0) return false;
    for (const char* p = pName; *p; p++)
    {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.'))
            return false;
    }
    return true;
}

const uint32_t kSoundRate = 44100;
const float kSoundQuality = 0.4f;

struct SoundContent
{
    std::string sName;
    QelMedia::EffectRecipe oRecipe;
    // With notes, a loop rather than an effect.
    bool bMelody = false;
    QelMedia::MelodyRecipe oMelody;
    // Else a song of the description, when named.
    std::string sSong;
};

struct MusicContent
{
    std::string sName;
    QelMedia::MelodyRecipe oRecipe;
};

struct MovieContent
{
    std::string sName;
    QelMedia::ClipRecipe oRecipe;
};

struct BankContent
{
    std::string sName;
    std::vector<std::pair<uint32_t, std::string>> aEntries;
};

// A texture drawn by code.
struct TextureContent
{
    std::string sName;
    bool bJPEG = false;
    std::string sPattern;
    uint32_t iSize = 0;
    uint32_t iCell = 8;
    uint32_t aColors[2] = {0, 0};
    int32 iAlpha = -1; // -1: 24-bit
};

// A material over one of the pack's textures; colours 0xRRGGBB, -1: the
// material's default.
struct MaterialContent
{
    std::string sName;
    std::string sTexture;
    int64_t iDiffuse = -1;
    int64_t iAmbient = -1;
    bool bDoubleSided = false;
    bool bFog = false;
    bool bLit = false;
    // Effect map 1: a texture of the pack and the effect type (1 to 10) that
    // combines it; emissive colour (-1: the default), opacity and additive
    // blending.
    std::string sEffectMap;
    float fEffect = 1.0f;
    int64_t iEmissive = -1;
    float fOpacity = 1.0f;
    bool bAdditive = false;
};

// A generated mesh: its shape and the shape's numbers.
struct MeshContent
{
    std::string sName;
    std::string sShape;
    float x = 1.0f, y = 1.0f, z = 1.0f;
    float fRadius = 0.5f, fHeight = 1.0f, fCell = 1.0f, fSegments = 16.0f;
    bool bCaps = true;
};

// A font over a font file: dynamic (the file's bytes), or static (a cell
// texture drawn from the file).
struct FontContent
{
    std::string sName;
    bool bStatic = false;
    std::string sFile;
    uint32_t iPageSize = 512;
    std::string sTexture;
    uint32_t iCell = 32;
    uint8 iCodePage = 0;
};

// A particle system over one of the pack's textures.
struct ParticleContent
{
    std::string sName;
    std::string sTexture;
    uint8 iEmitterType = 0;
    float fMax = 64.0f, fRate = 0.5f, fLife = 1.0f, fSpeed = 0.5f, fGravity = 0.0f, fAdditive = 0.0f;
    // Share alive at the start (-1: the system's default), whether an
    // emitter starts by itself, and the four colours of a particle's life
    // (0xRRGGBBAA; none given: the system's).
    float fAlive = -1.0f;
    bool bAutoStart = true;
    std::vector<uint32_t> aColors;
    // A particle's size in world units over its life (none given: the
    // system's).
    std::vector<float> aSizes;
};

// A polygon trail over one of the pack's textures.
struct TrailContent
{
    std::string sName;
    std::string sTexture;
    float fMax = 32.0f, fLife = 1.0f, fStep = 0.1f, fAdditive = 0.0f, fWrap = 0.0f;
};

// An animation track's keys: a whole frame and three numbers each.
struct AnimTrackContent
{
    uint32 iType = 0;
    std::vector<std::pair<uint32, Vector3>> aKeys;
};

// A channel's own tracks, and the channel of an earlier clip it follows.
struct AnimChannelContent
{
    std::string sName;
    std::vector<AnimTrackContent> aTracks;
    std::string sPathClip, sPathChannel;
    uint32 iFrom = 0, iTo = 0;
};

struct AnimClipContent
{
    std::string sName;
    std::vector<AnimChannelContent> aChannels;
};

// A shape over a mesh of the pack with one material, at a place.
struct ShapeContent
{
    std::string sMesh;
    std::string sMaterial;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    AnimControllerContent oAnimation;
};

// An emitter or a trail of a model's default object: the resource's name
// and two vectors, the emitter's position and rotation (degrees) or the
// trail's anchors.
struct EffectContent
{
    std::string sResource;
    Vector3 a[2];
};

// An object model: an empty object, a shape, or a group of shapes; any of
// them with effects.
struct ModelContent
{
    std::string sName;
    bool bShape = false;
    ShapeContent oShape;
    std::vector<ShapeContent> aParts;
    std::vector<EffectContent> aEmitters;
    std::vector<EffectContent> aTrails;
    AnimControllerContent oAnimation;
    ObjectPartsContent oObjectParts;
    // Sub-objects made from models described before this one.
    std::vector<std::string> aChildren;
};

// What the description asks for.
struct Content
{
    std::vector<AnimClipContent> aAnimClips;
    std::vector<BankContent> aAnimBanks;
    std::vector<FontContent> aFonts;
    std::vector<ParticleContent> aParticles;
    std::vector<TrailContent> aTrails;
    std::vector<TextureContent> aTextures;
    std::vector<MaterialContent> aMaterials;
    std::string sGameName;
    // The models the game creates by name, its additional model references.
    std::vector<std::string> aGameModels;
    std::vector<SoundContent> aSounds;
    std::vector<MusicContent> aMusics;
    std::vector<BankContent> aBanks;
    std::vector<MeshContent> aMeshes;
    std::vector<MovieContent> aMovies;
    std::vector<ModelContent> aModels;
    // HUD descriptions, as paths.
    std::vector<std::string> aHUDFiles;
    // Scene descriptions, as paths.
    std::vector<std::string> aSceneFiles;
    SongContent oSongs;
    // The tube, panel and ring meshes and the obstacles (TrackContent.cpp).
    TrackContent oTrack;
};

bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

// A number attribute within its range.
bool ReadNumber(const XMLNode& oNode, const char* pAttribute, float fMin, float fMax, float& fOut)
{
    const char* pName = oNode.Attribute("name");
    const std::string sWhere = std::string("<") + oNode.GetName().GetBuffer() + " name=\"" + (pName ? pName : "") + "\">";
    if (!oNode.Attribute(pAttribute, fOut)) return Problem(sWhere + " needs a number '" + pAttribute + "'");
    if (!(fOut >= fMin && fOut <= fMax))
        return Problem(sWhere + " '" + pAttribute + "' must lie between " + std::to_string(fMin) + " and " +
                       std::to_string(fMax));
    return true;
}

// An optional switch, 0 or 1; absent leaves the default.
bool ReadSwitch(const XMLNode& oNode, const char* pAttribute, bool& bOut)
{
    if (!oNode.Attribute(pAttribute)) return true;
    float f = 0.0f;
    if (!ReadNumber(oNode, pAttribute, 0.0f, 1.0f, f)) return false;
    if (f != 0.0f && f != 1.0f) return Problem(std::string("'") + pAttribute + "' is a switch: 0 or 1");
    bOut = f == 1.0f;
    return true;
}

bool ReadName(const XMLNode& oNode, std::string& sName)
{
    const char* pName = oNode.Attribute("name");
    if (!IsPlainName(pName))
        return Problem(std::string("a <") + oNode.GetName().GetBuffer() +
                       ">'s name must be a plain file name (letters, digits, '_', '-', '.')");
    sName = pName;
    return true;
}

// Space-separated note names; '-' is a rest (0 Hz).
bool ReadNotes(const XMLNode& oNode, const char* pAttribute, bool bRequired, std::vector<float>& aOut)
{
    const char* pText = oNode.Attribute(pAttribute);
    if (!pText) return !bRequired || Problem(std::string("a <Music> needs '") + pAttribute + "'");
    std::istringstream oWords(pText);
    std::string sWord;
    while (oWords >> sWord)
    {
        float fHz = 0.0f;
        if (sWord != "-" && !QelMedia::NoteHz(sWord, fHz)) return Problem("'" + sWord + "' is not a note");
        aOut.push_back(fHz);
    }
    if (bRequired && aOut.empty()) return Problem(std::string("a <Music>'s '") + pAttribute + "' holds no note");
    return aOut.size() <= 1024 || Problem("a <Music> holds at most 1024 notes");
}

bool ReadSounds(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aSounds = oPack.GetChilds("Sound");
    for (uint32 iNode = 0; iNode < aSounds.GetCount(); iNode++)
    {
        XMLNode* pNode = aSounds[iNode];
        SoundContent o;
        QelMedia::EffectRecipe& r = o.oRecipe;
        if (!ReadName(*pNode, o.sName)) return false;
        if (const char* pSong = pNode->Attribute("song"))
        {
            if (!oContent.oSongs.HasSong(pSong))
                return Problem("<Sound name=\"" + o.sName + "\"> names no song of the <Songs> descriptions");
            o.sSong = pSong;
            oContent.aSounds.push_back(o);
            continue;
        }
        if (pNode->Attribute("notes"))
        {
            o.bMelody = true;
            if (!ReadNotes(*pNode, "notes", true, o.oMelody.aNotes) ||
                !ReadNotes(*pNode, "bass", false, o.oMelody.aBass) ||
                !ReadNumber(*pNode, "beat", 0.05f, 2.0f, o.oMelody.fBeatSeconds) ||
                !ReadNumber(*pNode, "amplitude", 0.0f, 1.0f, o.oMelody.fAmplitude))
                return false;
            oContent.aSounds.push_back(o);
            continue;
        }
        if (!QelMedia::ParseWave(pNode->Attribute("wave"), r.eWave))
            return Problem("<Sound name=\"" + o.sName + "\"> needs a wave: sine, square, triangle or noise");
        if (!ReadNumber(*pNode, "from", 20.0f, 20000.0f, r.fFromHz) ||
            !ReadNumber(*pNode, "to", 20.0f, 20000.0f, r.fToHz) ||
            !ReadNumber(*pNode, "seconds", 0.01f, 10.0f, r.fSeconds) ||
            !ReadNumber(*pNode, "amplitude", 0.0f, 1.0f, r.fAmplitude) ||
            !ReadNumber(*pNode, "decay", 0.0f, 10.0f, r.fDecay))
            return false;
        oContent.aSounds.push_back(o);
    }
    const Array<XMLNode*> aMusics = oPack.GetChilds("Music");
    for (uint32 iNode = 0; iNode < aMusics.GetCount(); iNode++)
    {
        XMLNode* pNode = aMusics[iNode];
        MusicContent o;
        if (!ReadName(*pNode, o.sName) || !ReadNotes(*pNode, "notes", true, o.oRecipe.aNotes) ||
            !ReadNotes(*pNode, "bass", false, o.oRecipe.aBass) ||
            !ReadNumber(*pNode, "beat", 0.05f, 2.0f, o.oRecipe.fBeatSeconds) ||
            !ReadNumber(*pNode, "amplitude", 0.0f, 1.0f, o.oRecipe.fAmplitude))
            return false;
        oContent.aMusics.push_back(o);
    }
    const Array<XMLNode*> aSoundBanks = oPack.GetChilds("SoundBank");
    for (uint32 iNode = 0; iNode < aSoundBanks.GetCount(); iNode++)
    {
        XMLNode* pNode = aSoundBanks[iNode];
        BankContent o;
        if (!ReadName(*pNode, o.sName)) return false;
        const Array<XMLNode*> aEntries = pNode->GetChilds("Entry");
        for (uint32 iEntry = 0; iEntry < aEntries.GetCount(); iEntry++)
        {
            XMLNode* pEntry = aEntries[iEntry];
            int32 iID = -1;
            const char* pSound = pEntry->Attribute("sound");
            if (!pEntry->Attribute("id", iID) || iID < 0 || (uint32)iID > SoundBank::kMaxSoundID)
                return Problem("an <Entry> of bank '" + o.sName + "' needs an id from 0 to " +
                               std::to_string(SoundBank::kMaxSoundID));
            bool bKnown = false;
            for (const SoundContent& s : oContent.aSounds) bKnown = bKnown || (pSound && s.sName == pSound);
            if (!bKnown) return Problem("an <Entry> of bank '" + o.sName + "' names no <Sound> of the pack");
            for (const auto& e : o.aEntries)
                if (e.first == (uint32)iID) return Problem("bank '" + o.sName + "' lists an id twice");
            o.aEntries.push_back({(uint32)iID, pSound});
        }
        oContent.aBanks.push_back(o);
    }
    return true;
}

//------------------------------------------------------------------------------
// Textures
//------------------------------------------------------------------------------
const uint32_t kMaxTextureSide = 1024;
const uint32_t kJPEGQuality = 90;

// "RRGGBB" in hexadecimal.
bool ReadColor(const XMLNode& oNode, const char* pAttribute, bool bRequired, uint32_t& iOut)
{
    const char* p = oNode.Attribute(pAttribute);
    if (!p) return !bRequired || Problem(std::string("a <Texture> needs a colour '") + pAttribute + "'");
    char* pEnd = nullptr;
    const unsigned long i = strtoul(p, &pEnd, 16);
    if (strlen(p) != 6 || *pEnd) return Problem(std::string("'") + p + "' is not a colour RRGGBB");
    iOut = (uint32_t)i;
    return true;
}

bool ReadTextures(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aNodes = oPack.GetChilds("Texture");
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        TextureContent o;
        if (!ReadName(oNode, o.sName)) return false;
        const char* pFormat = oNode.Attribute("format");
        if (!pFormat || (strcmp(pFormat, "tga") != 0 && strcmp(pFormat, "jpg") != 0))
            return Problem("<Texture name=\"" + o.sName + "\"> needs a format: tga or jpg");
        o.bJPEG = strcmp(pFormat, "jpg") == 0;
        const char* pPattern = oNode.Attribute("pattern");
        o.sPattern = pPattern ? pPattern : "";
        if (o.sPattern != "flat" && o.sPattern != "checker" && o.sPattern != "stripes" && o.sPattern != "gradient" &&
            o.sPattern != "wheel" && o.sPattern != "dot")
            return Problem("<Texture name=\"" + o.sName +
                           "\"> needs a pattern: flat, checker, stripes, gradient, wheel or dot");
        float fSize = 0, fCell = 8, fAlpha = 0;
        if (!ReadNumber(oNode, "size", 1, (float)kMaxTextureSide, fSize)) return false;
        // Textures load with power-of-two sides: anything else is resampled.
        o.iSize = (uint32_t)fSize;
        if ((o.iSize & (o.iSize - 1)) != 0 || (float)o.iSize != fSize)
            return Problem("<Texture name=\"" + o.sName + "\"> needs a power-of-two size");
        if ((o.sPattern == "checker" || o.sPattern == "stripes") && !ReadNumber(oNode, "cell", 1, fSize, fCell))
            return false;
        o.iCell = (uint32_t)fCell;
        if (!ReadColor(oNode, "color", true, o.aColors[0]) ||
            !ReadColor(oNode, "color2", o.sPattern != "flat" && o.sPattern != "dot", o.aColors[1]))
            return false;
        if (oNode.Attribute("alpha"))
        {
            if (o.bJPEG) return Problem("<Texture name=\"" + o.sName + "\">: a JPEG has no alpha");
            if (!ReadNumber(oNode, "alpha", 0, 255, fAlpha)) return false;
            o.iAlpha = (int32)fAlpha;
        }
        for (const TextureContent& e : oContent.aTextures)
            if (e.sName == o.sName) return Problem("two textures are named '" + o.sName + "'");
        oContent.aTextures.push_back(o);
    }
    return true;
}

bool ReadOptionalNumber(const XMLNode& oNode, const char* pAttribute, float fMin, float fMax, float& fOut);

bool ReadMaterials(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aNodes = oPack.GetChilds("Material");
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        MaterialContent o;
        if (!ReadName(oNode, o.sName)) return false;
        const char* pTexture = oNode.Attribute("texture");
        bool bKnown = false;
        for (const TextureContent& t : oContent.aTextures) bKnown = bKnown || (pTexture && t.sName == pTexture);
        if (!bKnown) return Problem("<Material name=\"" + o.sName + "\"> names no <Texture> of the pack");
        o.sTexture = pTexture;
        uint32_t iColor = 0;
        if (oNode.Attribute("diffuse"))
        {
            if (!ReadColor(oNode, "diffuse", true, iColor)) return false;
            o.iDiffuse = iColor;
        }
        if (oNode.Attribute("ambient"))
        {
            if (!ReadColor(oNode, "ambient", true, iColor)) return false;
            o.iAmbient = iColor;
        }
        if (oNode.Attribute("emissive"))
        {
            if (!ReadColor(oNode, "emissive", true, iColor)) return false;
            o.iEmissive = iColor;
        }
        if (const char* pEffectMap = oNode.Attribute("effectmap"))
        {
            bool bEffectKnown = false;
            for (const TextureContent& t : oContent.aTextures) bEffectKnown = bEffectKnown || t.sName == pEffectMap;
            if (!bEffectKnown) return Problem("<Material name=\"" + o.sName + "\">'s effect map names no <Texture>");
            o.sEffectMap = pEffectMap;
        }
        if (!ReadSwitch(oNode, "doublesided", o.bDoubleSided) || !ReadSwitch(oNode, "fog", o.bFog) ||
            !ReadSwitch(oNode, "lit", o.bLit) || !ReadSwitch(oNode, "additive", o.bAdditive) ||
            !ReadOptionalNumber(oNode, "effect", 1.0f, 10.0f, o.fEffect) ||
            !ReadOptionalNumber(oNode, "opacity", 0.0f, 1.0f, o.fOpacity))
            return false;
        if (o.fEffect != std::floor(o.fEffect)) return Problem("a material's 'effect' is a whole number");
        for (const MaterialContent& e : oContent.aMaterials)
            if (e.sName == o.sName) return Problem("two materials are named '" + o.sName + "'");
        oContent.aMaterials.push_back(o);
    }
    return true;
}

bool ReadMeshes(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aMeshes = oPack.GetChilds("Mesh");
    for (uint32 iNode = 0; iNode < aMeshes.GetCount(); iNode++)
    {
        const XMLNode& o = *aMeshes[iNode];
        MeshContent m;
        if (!ReadName(o, m.sName)) return false;
        const char* pShape = o.Attribute("shape");
        m.sShape = pShape ? pShape : "";
        bool bOk = false;
        if (m.sShape == "box")
            bOk = ReadNumber(o, "x", 0.001f, 10000.0f, m.x) && ReadNumber(o, "y", 0.001f, 10000.0f, m.y) &&
                  ReadNumber(o, "z", 0.001f, 10000.0f, m.z);
        else if (m.sShape == "sphere")
            bOk = ReadNumber(o, "radius", 0.001f, 10000.0f, m.fRadius) &&
                  ReadNumber(o, "segments", 3.0f, 64.0f, m.fSegments);
        else if (m.sShape == "cylinder")
            bOk = ReadNumber(o, "radius", 0.001f, 10000.0f, m.fRadius) &&
                  ReadNumber(o, "height", 0.001f, 10000.0f, m.fHeight) &&
                  ReadNumber(o, "segments", 3.0f, 64.0f, m.fSegments) && ReadSwitch(o, "caps", m.bCaps);
        else if (m.sShape == "plane")
            bOk = ReadNumber(o, "x", 0.001f, 10000.0f, m.x) && ReadNumber(o, "z", 0.001f, 10000.0f, m.z) &&
                  ReadNumber(o, "cell", 0.001f, 10000.0f, m.fCell);
        else if (IsTrackMeshShape(m.sShape))
            bOk = ReadTrackMesh(o, m.sName, m.sShape, oContent.oTrack);
        else
            return Problem("<Mesh name=\"" + m.sName +
                           "\"> needs a shape: box, sphere, cylinder, plane, pathtube, panels or ring");
        if (!bOk) return false;
        if (m.sShape == "plane" && (m.x / m.fCell) * (m.z / m.fCell) > 65536.0f)
            return Problem("<Mesh name=\"" + m.sName + "\"> has more than 65,536 cells");
        oContent.aMeshes.push_back(m);
    }
    return true;
}

// "RRGGBB" words.
bool ReadColours(const XMLNode& oNode, std::vector<uint32_t>& aOut)
{
    const char* pText = oNode.Attribute("colours");
    if (!pText) return true;
    std::istringstream oWords(pText);
    std::string sWord;
    while (oWords >> sWord)
    {
        char* pEnd = nullptr;
        const unsigned long iValue = strtoul(sWord.c_str(), &pEnd, 16);
        if (sWord.size() != 6 || !pEnd || *pEnd || iValue > 0xFFFFFF)
            return Problem("'" + sWord + "' is not a colour (RRGGBB)");
        aOut.push_back((uint32_t)iValue);
    }
    return aOut.size() <= 1024 || Problem("a <Movie> holds at most 1024 colours");
}

// A frame of the flight down the tube: rings of the tube's blue and white
// come out of the far end and grow toward the edges, darker far away, round a
// light at the end that swells as the ride comes near it.
uint32_t TubeFlightPixel(uint32_t k, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t n)
{
    const float t = n > 1 ? (float)k / (float)(n - 1) : 0.0f;
    const float dx = ((float)x + 0.5f - 0.5f * (float)w) / (0.5f * (float)h);
    const float dy = ((float)y + 0.5f - 0.5f * (float)h) / (0.5f * (float)h);
    const float r = std::sqrt(dx * dx + dy * dy);
    const float fLight = 0.08f + 0.5f * t * t;
    auto Mix = [](uint32_t a, uint32_t b, float f)
    {
        uint32_t o = 0;
        for (int c = 16; c >= 0; c -= 8)
        {
            const float v = (float)((a >> c) & 0xFF) + f * ((float)((b >> c) & 0xFF) - (float)((a >> c) & 0xFF));
            o |= (uint32_t)std::lround(std::min(255.0f, std::max(0.0f, v))) << c;
        }
        return o;
    };
    if (r < fLight) return Mix(0xFFFFFF, 0xFFD040, r / fLight);
    // Depth along the tube: near at the edges, far in the middle; the rings
    // move toward the viewer as the clip runs.
    const float fDepth = 1.0f / std::max(r, 1e-3f);
    const float fRing = fDepth * 2.0f - 6.0f * t;
    const bool bWhite = fRing - std::floor(fRing) < 0.5f;
    const float fShade = std::min(1.0f, r * 1.4f);
    return Mix(0x050A18, bWhite ? 0xF0F0F0 : 0x30A0FF, fShade);
}

bool ReadMovies(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aMovies = oPack.GetChilds("Movie");
    for (uint32 iNode = 0; iNode < aMovies.GetCount(); iNode++)
    {
        XMLNode* pNode = aMovies[iNode];
        MovieContent o;
        QelMedia::ClipRecipe& r = o.oRecipe;
        float fWidth = 0, fHeight = 0, fFrames = 0, fFps = 0, fTone = 0;
        if (!ReadName(*pNode, o.sName) || !ReadNumber(*pNode, "width", 16.0f, 1024.0f, fWidth) ||
            !ReadNumber(*pNode, "height", 16.0f, 1024.0f, fHeight) ||
            !ReadNumber(*pNode, "frames", 1.0f, 3000.0f, fFrames) ||
            !ReadNumber(*pNode, "fps", 1.0f, 60.0f, fFps) || !ReadNumber(*pNode, "tone", 0.0f, 8000.0f, fTone) ||
            !ReadColours(*pNode, r.aColours))
            return false;
        r.iWidth = (uint32_t)fWidth & ~1u;
        r.iHeight = (uint32_t)fHeight & ~1u;
        r.iFrameCount = (uint32_t)fFrames;
        r.iFpsNumerator = (uint32_t)fFps;
        r.iFpsDenominator = 1;
        r.fToneHz = fTone;
        r.iAudioRate = fTone > 0.0f ? 22050 : 0;
        if (const char* pPicture = pNode->Attribute("picture"))
        {
            if (std::string(pPicture) != "tube") return Problem("<Movie name=\"" + o.sName + "\"> has no picture '" + pPicture + "'");
            const uint32_t w = r.iWidth, h = r.iHeight, n = r.iFrameCount;
            r.fPixel = [w, h, n](uint32_t k, uint32_t x, uint32_t y) { return TubeFlightPixel(k, x, y, w, h, n); };
        }
        oContent.aMovies.push_back(o);
    }
    return true;
}

bool IsPowerOfTwo(float f)
{
    const uint32_t i = (uint32_t)f;
    return (float)i == f && i && (i & (i - 1)) == 0;
}

bool ReadFonts(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aNodes = oPack.GetChilds("Font");
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        FontContent o;
        if (!ReadName(oNode, o.sName)) return false;
        const char* pKind = oNode.Attribute("kind");
        const std::string sKind = pKind ? pKind : "";
        if (sKind != "dynamic" && sKind != "static")
            return Problem("<Font name=\"" + o.sName + "\"> needs a kind: dynamic or static");
        o.bStatic = sKind == "static";
        const char* pFile = oNode.Attribute("file");
        std::error_code oError;
        if (!pFile || !fs::is_regular_file(pFile, oError))
            return Problem("<Font name=\"" + o.sName + "\"> needs a font file that exists");
        o.sFile = pFile;
        float f = 0;
        if (!o.bStatic)
        {
            if (!ReadNumber(oNode, "pagesize", 16, 4096, f)) return false;
            if (!IsPowerOfTwo(f)) return Problem("<Font name=\"" + o.sName + "\"> needs a power-of-two page size");
            o.iPageSize = (uint32_t)f;
        }
        else
        {
            const char* pTexture = oNode.Attribute("texture");
            if (!IsPlainName(pTexture)) return Problem("<Font name=\"" + o.sName + "\"> needs a texture name");
            o.sTexture = pTexture;
            for (const TextureContent& t : oContent.aTextures)
                if (t.sName == o.sTexture) return Problem("the font texture '" + o.sTexture + "' is a <Texture> too");
            if (!ReadNumber(oNode, "cell", 2, (float)kMaxTextureSide / 16, f)) return false;
            if (!IsPowerOfTwo(f)) return Problem("<Font name=\"" + o.sName + "\"> needs a power-of-two cell");
            o.iCell = (uint32_t)f;
            if (!ReadNumber(oNode, "codepage", 0, 15, f)) return false;
            o.iCodePage = (uint8)f;
            GFXFont* pProbe = nullptr;
            if (!GFXFont::Create(GFXFont::kFontTypeStatic, &pProbe)) return false;
            pProbe->StaticFontSetCodePage(o.iCodePage);
            const bool bKnown = pProbe->StaticFontGetCharCodeFromGlyphIndex('A') != 0;
            pProbe->Release();
            if (!bKnown || (float)o.iCodePage != f)
                return Problem("<Font name=\"" + o.sName + "\"> needs a code page: 0, 2, 5, 6, 7, 9 or 15");
        }
        for (const FontContent& e : oContent.aFonts)
            if (e.sName == o.sName) return Problem("two fonts are named '" + o.sName + "'");
        oContent.aFonts.push_back(o);
    }
    return true;
}

bool IsPackTexture(const Content& oContent, const char* pName)
{
    for (const TextureContent& t : oContent.aTextures)
        if (pName && t.sName == pName) return true;
    return false;
}

// An optional number: absent keeps the default.
bool ReadOptionalNumber(const XMLNode& oNode, const char* pAttribute, float fMin, float fMax, float& fOut)
{
    return !oNode.Attribute(pAttribute) || ReadNumber(oNode, pAttribute, fMin, fMax, fOut);
}

bool ReadParticles(const XMLNode& oPack, Content& oContent)
{
    static const char* const aEmitters[] = {"point", "cone", "disc", "ring", "sphere", "line"};
    const Array<XMLNode*> aNodes = oPack.GetChilds("ParticleSystem");
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        ParticleContent o;
        if (!ReadName(oNode, o.sName)) return false;
        const char* pTexture = oNode.Attribute("texture");
        if (!IsPackTexture(oContent, pTexture))
            return Problem("<ParticleSystem name=\"" + o.sName + "\"> names no <Texture> of the pack");
        o.sTexture = pTexture;
        const char* pEmitter = oNode.Attribute("emitter");
        bool bKnown = false;
        for (uint8 i = 0; i < 6; i++)
        {
            if (pEmitter && std::string(pEmitter) == aEmitters[i])
            {
                o.iEmitterType = i;
                bKnown = true;
            }
        }
        if (!bKnown)
            return Problem("<ParticleSystem name=\"" + o.sName +
                           "\"> needs an emitter: point, cone, disc, ring, sphere or line");
        if (!ReadNumber(oNode, "max", 1.0f, 4096.0f, o.fMax) || !ReadNumber(oNode, "rate", 0.0f, 1.0f, o.fRate) ||
            !ReadNumber(oNode, "life", 0.0f, 31.875f, o.fLife) || !ReadNumber(oNode, "speed", 0.0f, 1.0f, o.fSpeed) ||
            !ReadOptionalNumber(oNode, "gravity", -1.0f, 1.0f, o.fGravity) ||
            !ReadOptionalNumber(oNode, "additive", 0.0f, 1.0f, o.fAdditive) ||
            !ReadOptionalNumber(oNode, "alive", 0.0f, 1.0f, o.fAlive) ||
            !ReadSwitch(oNode, "autostart", o.bAutoStart))
            return false;
        if (const char* pColors = oNode.Attribute("colors"))
        {
            std::istringstream oWords(pColors);
            std::string sWord;
            while (oWords >> sWord)
            {
                char* pEnd = nullptr;
                const unsigned long iValue = strtoul(sWord.c_str(), &pEnd, 16);
                if (sWord.size() != 8 || *pEnd) return Problem("'" + sWord + "' is not a colour RRGGBBAA");
                o.aColors.push_back((uint32_t)iValue);
            }
            if (o.aColors.size() != 4)
                return Problem("<ParticleSystem name=\"" + o.sName + "\"> needs four 'colors' when it names any");
        }
        if (const char* pSizes = oNode.Attribute("sizes"))
        {
            std::istringstream oWords(pSizes);
            float f = 0.0f;
            while (oWords >> f)
            {
                if (!(f >= 0.0f && f <= 100.0f)) return Problem("<ParticleSystem name=\"" + o.sName + "\"> has a size out of 0..100");
                o.aSizes.push_back(f);
            }
            if (o.aSizes.size() != 4 || !oWords.eof())
                return Problem("<ParticleSystem name=\"" + o.sName + "\"> needs four 'sizes' when it names any");
        }
        for (const ParticleContent& e : oContent.aParticles)
            if (e.sName == o.sName) return Problem("two particle systems are named '" + o.sName + "'");
        oContent.aParticles.push_back(o);
    }
    return true;
}

bool ReadTrails(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aNodes = oPack.GetChilds("Trail");
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        TrailContent o;
        if (!ReadName(oNode, o.sName)) return false;
        const char* pTexture = oNode.Attribute("texture");
        if (!IsPackTexture(oContent, pTexture))
            return Problem("<Trail name=\"" + o.sName + "\"> names no <Texture> of the pack");
        o.sTexture = pTexture;
        // A drawn trail holds at most 1,023 segments.
        if (!ReadNumber(oNode, "max", 1.0f, 1023.0f, o.fMax) || !ReadNumber(oNode, "life", 0.001f, 3600.0f, o.fLife) ||
            !ReadNumber(oNode, "step", 0.0f, 3600.0f, o.fStep) ||
            !ReadOptionalNumber(oNode, "additive", 0.0f, 1.0f, o.fAdditive) ||
            !ReadOptionalNumber(oNode, "wrap", 0.0f, 1.0f, o.fWrap))
            return false;
        for (const TrailContent& e : oContent.aTrails)
            if (e.sName == o.sName) return Problem("two trails are named '" + o.sName + "'");
        oContent.aTrails.push_back(o);
    }
    return true;
}

//------------------------------------------------------------------------------
// Animations
//------------------------------------------------------------------------------
const uint32 kMaxAnimFrame = 100000;
const float kMaxAnimValue = 1e6f;

// "frame: x y z" keys separated by ';', frames rising.
bool ReadAnimKeys(const XMLNode& oNode, const std::string& sWhere, AnimTrackContent& o)
{
    const char* pKeys = oNode.Attribute("keys");
    if (!pKeys) return Problem(sWhere + " needs keys");
    std::istringstream oAll(pKeys);
    std::string sKey;
    while (std::getline(oAll, sKey, ';'))
    {
        std::istringstream oKey(sKey);
        oKey.imbue(std::locale::classic());
        long long iFrame = -1;
        char cColon = 0;
        float a[3] = {0, 0, 0};
        if (!(oKey >> iFrame >> cColon >> a[0] >> a[1] >> a[2]) || cColon != ':' || !(oKey >> std::ws).eof())
            return Problem(sWhere + ": '" + sKey + "' is not a key 'frame: x y z'");
        if (iFrame < 0 || iFrame > (long long)kMaxAnimFrame)
            return Problem(sWhere + ": frames lie from 0 to " + std::to_string(kMaxAnimFrame));
        if (!o.aKeys.empty() && (uint32)iFrame <= o.aKeys.back().first)
            return Problem(sWhere + ": frames must rise from key to key");
        for (float f : a)
            if (!(std::fabs(f) <= kMaxAnimValue))
                return Problem(sWhere + ": '" + sKey + "' holds a value out of range");
        o.aKeys.push_back({(uint32)iFrame, Vector3(a[0], a[1], a[2])});
    }
    if (o.aKeys.empty()) return Problem(sWhere + " holds no key");
    return true;
}

bool ReadAnimChannel(const XMLNode& oNode, const Content& oContent, const AnimClipContent& oClip,
                     AnimChannelContent& o)
{
    const char* pName = oNode.Attribute("name");
    if (!pName || !pName[0] || strlen(pName) > 255)
        return Problem("a <Channel> of clip '" + oClip.sName + "' needs a name of 1 to 255 characters");
    o.sName = pName;
    const std::string sWhere = "channel '" + o.sName + "' of clip '" + oClip.sName + "'";
    const uint32 iID = AnimClip::ComputeChannelID(String(pName));
    for (const AnimChannelContent& e : oClip.aChannels)
        if (AnimClip::ComputeChannelID(String(e.sName.c_str())) == iID)
            return Problem(sWhere + " is there twice");

    if (const char* pPath = oNode.Attribute("path"))
    {
        const char* pSlash = strchr(pPath, '/');
        if (!pSlash) return Problem(sWhere + ": a path is 'clip/channel'");
        o.sPathClip.assign(pPath, pSlash - pPath);
        o.sPathChannel = pSlash + 1;
        bool bKnown = false;
        for (const AnimClipContent& c : oContent.aAnimClips)
            for (const AnimChannelContent& e : c.aChannels)
                bKnown = bKnown || (c.sName == o.sPathClip && e.sName == o.sPathChannel);
        if (!bKnown) return Problem(sWhere + " follows no channel of an earlier clip");
        float fFrom = 0, fTo = 0;
        if (!ReadNumber(oNode, "from", 0, (float)kMaxAnimFrame, fFrom) ||
            !ReadNumber(oNode, "to", 0, (float)kMaxAnimFrame, fTo))
            return false;
        o.iFrom = (uint32)fFrom;
        o.iTo = (uint32)fTo;
        if ((float)o.iFrom != fFrom || (float)o.iTo != fTo || o.iFrom >= o.iTo)
            return Problem(sWhere + ": 'from' and 'to' are whole frames, 'from' first");
    }
    const struct
    {
        const char* pElement;
        uint32 iType;
    } aTracks[] = {{"Translation", AnimTrack::kTypeTranslation},
                   {"Rotation", AnimTrack::kTypeRotation},
                   {"Scale", AnimTrack::kTypeScale}};
    for (const auto& t : aTracks)
    {
        const Array<XMLNode*> aNodes = oNode.GetChilds(t.pElement);
        if (aNodes.GetCount() == 0) continue;
        if (aNodes.GetCount() > 1 || (!o.sPathClip.empty() && t.iType != AnimTrack::kTypeScale))
            return Problem(sWhere + " holds one <" + t.pElement + "> too many");
        AnimTrackContent oTrack;
        oTrack.iType = t.iType;
        if (!ReadAnimKeys(*aNodes[0], sWhere + " <" + t.pElement + ">", oTrack)) return false;
        o.aTracks.push_back(oTrack);
    }
    if (o.aTracks.empty() && o.sPathClip.empty()) return Problem(sWhere + " holds no track");
    return true;
}

bool ReadAnimations(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aClips = oPack.GetChilds("AnimClip");
    for (uint32 iNode = 0; iNode < aClips.GetCount(); iNode++)
    {
        AnimClipContent o;
        if (!ReadName(*aClips[iNode], o.sName)) return false;
        for (const AnimClipContent& e : oContent.aAnimClips)
            if (e.sName == o.sName) return Problem("two animation clips are named '" + o.sName + "'");
        const Array<XMLNode*> aChannels = aClips[iNode]->GetChilds("Channel");
        for (uint32 i = 0; i < aChannels.GetCount(); i++)
        {
            AnimChannelContent oChannel;
            if (!ReadAnimChannel(*aChannels[i], oContent, o, oChannel)) return false;
            o.aChannels.push_back(oChannel);
        }
        if (o.aChannels.empty()) return Problem("animation clip '" + o.sName + "' holds no <Channel>");
        oContent.aAnimClips.push_back(o);
    }
    const Array<XMLNode*> aBanks = oPack.GetChilds("AnimBank");
    for (uint32 iNode = 0; iNode < aBanks.GetCount(); iNode++)
    {
        BankContent o;
        if (!ReadName(*aBanks[iNode], o.sName)) return false;
        for (const BankContent& e : oContent.aAnimBanks)
            if (e.sName == o.sName) return Problem("two animation banks are named '" + o.sName + "'");
        const Array<XMLNode*> aEntries = aBanks[iNode]->GetChilds("Entry");
        for (uint32 i = 0; i < aEntries.GetCount(); i++)
        {
            float fID = -1;
            if (!ReadNumber(*aEntries[i], "id", 0, 1e6f, fID) || (float)(uint32)fID != fID)
                return Problem("an <Entry> of animation bank '" + o.sName +
                               "' needs a whole id from 0 to 1000000");
            const char* pClip = aEntries[i]->Attribute("clip");
            bool bKnown = false;
            for (const AnimClipContent& c : oContent.aAnimClips)
                bKnown = bKnown || (pClip && c.sName == pClip);
            if (!bKnown) return Problem("an <Entry> of animation bank '" + o.sName + "' names no <AnimClip>");
            for (const auto& e : o.aEntries)
                if (e.first == (uint32)fID)
                    return Problem("animation bank '" + o.sName + "' lists an id twice");
            o.aEntries.push_back({(uint32)fID, pClip});
        }
        oContent.aAnimBanks.push_back(o);
    }
    return true;
}

// The element's animation controller, if it names a bank: the bank must be
// described in the pack.
bool ReadAnimController(const XMLNode& oNode, const Content& oContent, const std::string& sModel,
                        AnimControllerContent& o)
{
    if (!::ReadAnimController(oNode, "<Model name=\"" + sModel + "\">", o)) return false;
    if (o.sBank.empty() || std::any_of(oContent.aAnimBanks.begin(), oContent.aAnimBanks.end(),
                                       [&o](const BankContent& b) { return b.sName == o.sBank; }))
        return true;
    return Problem("<Model name=\"" + sModel + "\"> names no animation bank '" + o.sBank + "' of the pack");
}

// The mesh and material of a shape, both of the pack, and its place.
bool ReadShape(const XMLNode& oNode, const Content& oContent, const std::string& sModel, ShapeContent& o)
{
    const char* pMesh = oNode.Attribute("mesh");
    const char* pMaterial = oNode.Attribute("material");
    o.sMesh = pMesh ? pMesh : "";
    o.sMaterial = pMaterial ? pMaterial : "";
    const bool bMesh = std::any_of(oContent.aMeshes.begin(), oContent.aMeshes.end(),
                                   [&o](const MeshContent& m) { return m.sName == o.sMesh; });
    const bool bMaterial = std::any_of(oContent.aMaterials.begin(), oContent.aMaterials.end(),
                                       [&o](const MaterialContent& m) { return m.sName == o.sMaterial; });
    if (!bMesh || !bMaterial)
        return Problem("<Model name=\"" + sModel + "\"> needs a mesh and a material described in the pack");
    for (const char* pAxis : {"x", "y", "z"})
    {
        if (!oNode.Attribute(pAxis)) continue;
        float& f = pAxis[0] == 'x' ? o.x : pAxis[0] == 'y' ? o.y : o.z;
        if (!ReadNumber(oNode, pAxis, -10000.0f, 10000.0f, f)) return false;
    }
    return ReadAnimController(oNode, oContent, sModel, o.oAnimation);
}

// An "x y z" attribute of finite values.
bool ReadVector(const XMLNode& oNode, const std::string& sWhere, const char* pAttribute, Vector3& v)
{
    const char* pText = oNode.Attribute(pAttribute);
    std::istringstream oText(pText ? pText : "");
    oText.imbue(std::locale::classic());
    float a[3] = {0, 0, 0};
    if (!(oText >> a[0] >> a[1] >> a[2]) || !(oText >> std::ws).eof())
        return Problem(sWhere + " needs '" + pAttribute + "' as 'x y z'");
    for (float f : a)
        if (!(std::fabs(f) <= kMaxAnimValue))
            return Problem(sWhere + " '" + pAttribute + "' is out of range");
    v = Vector3(a[0], a[1], a[2]);
    return true;
}

// The model's <Emitter> or <Trail> elements: each names a resource of the
// pack in the attribute and gives two vectors.
template <typename Listed>
bool ReadEffects(const XMLNode& oModel, const std::string& sModel, const char* pElement,
                 const char* pResource, const char* pKind, const std::vector<Listed>& aListed,
                 const char* const aVectors[2], std::vector<EffectContent>& aOut)
{
    const Array<XMLNode*> aNodes = oModel.GetChilds(pElement);
    const std::string sWhere = std::string("<") + pElement + "> of the model '" + sModel + "'";
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        EffectContent o;
        const char* pName = oNode.Attribute(pResource);
        o.sResource = pName ? pName : "";
        if (std::none_of(aListed.begin(), aListed.end(),
                         [&](const Listed& e) { return e.sName == o.sResource; }))
            return Problem(sWhere + " names no " + pKind + " '" + o.sResource + "' of the pack");
        if (!ReadVector(oNode, sWhere, aVectors[0], o.a[0]) ||
            !ReadVector(oNode, sWhere, aVectors[1], o.a[1]))
            return false;
        aOut.push_back(o);
    }
    return true;
}

bool ReadModels(const XMLNode& oPack, Content& oContent);

// Each additional model of the game is a model of the pack.
bool CheckGameModels(const Content& oContent)
{
    for (const std::string& sName : oContent.aGameModels)
    {
        bool bFound = false;
        for (const ModelContent& o : oContent.aModels) bFound = bFound || o.sName == sName;
        for (const ObstacleContent& o : oContent.oTrack.aObstacles) bFound = bFound || o.sName == sName;
        if (!bFound) return Problem("the game's additional model '" + sName + "' is not a model of the pack");
    }
    return true;
}

bool ReadModels(const XMLNode& oPack, Content& oContent)
{
    static const char* const aEmitterVectors[2] = {"position", "rotation"};
    static const char* const aTrailVectors[2] = {"anchor0", "anchor1"};
    const Array<XMLNode*> aNodes = oPack.GetChilds("Model");
    for (uint32 iNode = 0; iNode < aNodes.GetCount(); iNode++)
    {
        const XMLNode& oNode = *aNodes[iNode];
        ModelContent o;
        if (!ReadName(oNode, o.sName)) return false;
        for (const ModelContent& e : oContent.aModels)
            if (e.sName == o.sName) return Problem("two models are named '" + o.sName + "'");
        o.bShape = oNode.Attribute("mesh") != nullptr;
        if (o.bShape && !ReadShape(oNode, oContent, o.sName, o.oShape)) return false;
        // A shape's controller was read with it.
        if (!o.bShape && !ReadAnimController(oNode, oContent, o.sName, o.oAnimation)) return false;
        const Array<XMLNode*> aParts = oNode.GetChilds("Part");
        for (uint32 i = 0; i < aParts.GetCount(); i++)
        {
            o.aParts.emplace_back();
            if (!ReadShape(*aParts[i], oContent, o.sName, o.aParts.back())) return false;
        }
        if (!ReadEffects(oNode, o.sName, "Emitter", "system", "particle system", oContent.aParticles,
                         aEmitterVectors, o.aEmitters) ||
            !ReadEffects(oNode, o.sName, "Trail", "trail", "trail", oContent.aTrails, aTrailVectors,
                         o.aTrails))
            return false;
        if (!ReadObjectParts(oNode, "<Model name=\"" + o.sName + "\">", o.oObjectParts) ||
            !ReadChildren(oNode, "<Model name=\"" + o.sName + "\">", o.aChildren))
            return false;
        for (const std::string& sChild : o.aChildren)
            if (std::none_of(oContent.aModels.begin(), oContent.aModels.end(),
                             [&](const ModelContent& e) { return e.sName == sChild; }))
                return Problem("<Model name=\"" + o.sName + "\">'s child '" + sChild +
                               "' is no model described before it");
        oContent.aModels.push_back(o);
    }
    return true;
}

// The obstacles, over the materials and meshes described.
bool ReadPackObstacles(const XMLNode& oPack, Content& oContent)
{
    std::vector<std::string> aMaterials, aMeshes;
    for (const MaterialContent& o : oContent.aMaterials) aMaterials.push_back(o.sName);
    for (const MeshContent& o : oContent.aMeshes) aMeshes.push_back(o.sName);
    if (!ReadObstacles(oPack, aMaterials, aMeshes, oContent.oTrack)) return false;
    for (const ObstacleContent& o : oContent.oTrack.aObstacles)
        for (const ModelContent& m : oContent.aModels)
            if (m.sName == o.sName) return Problem("the obstacle '" + o.sName + "' is a <Model> too");
    return true;
}

bool ReadDescription(const std::string& sPath, Content& oContent)
{
    XMLObject oDescription;
    if (!oDescription.CreateFromFile(sPath.c_str()) || oDescription.HasError())
    {
        fprintf(stderr, "contenttool: cannot read the description '%s'\n", sPath.c_str());
        return false;
    }
    const XMLNode* pPack = oDescription.RootElement();
    if (!pPack || pPack->GetName() != "Pack")
    {
        fprintf(stderr, "contenttool: '%s' has no <Pack> root element\n", sPath.c_str());
        return false;
    }
    if (pPack->GetChildCount("Game") != 1)
    {
        fprintf(stderr, "contenttool: '%s' must describe exactly one <Game>\n", sPath.c_str());
        return false;
    }
    const char* pName = pPack->GetChild("Game")->Attribute("name");
    if (!IsPlainName(pName))
    {
        fprintf(stderr,
                "contenttool: the game's name must be a plain file name (letters, digits, '_', '-', '.')\n");
        return false;
    }
    oContent.sGameName = pName;
    const Array<XMLNode*> aGameModels = pPack->GetChild("Game")->GetChilds("AdditionalModel");
    for (uint32 i = 0; i < aGameModels.GetCount(); i++)
    {
        const char* pModel = aGameModels[i]->Attribute("name");
        if (!pModel || !pModel[0]) return Problem("an <AdditionalModel> of the game needs a name");
        oContent.aGameModels.push_back(pModel);
    }
    const Array<XMLNode*> aHUD = pPack->GetChilds("HUD");
    for (uint32 i = 0; i < aHUD.GetCount(); i++)
    {
        const char* pFile = aHUD[i]->Attribute("file");
        if (!pFile || !pFile[0]) return Problem("a <HUD> needs a file");
        oContent.aHUDFiles.push_back((fs::path(sPath).parent_path() / pFile).string());
    }
    const Array<XMLNode*> aScenes = pPack->GetChilds("Scenes");
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        const char* pFile = aScenes[i]->Attribute("file");
        if (!pFile || !pFile[0]) return Problem("a <Scenes> needs a file");
        oContent.aSceneFiles.push_back((fs::path(sPath).parent_path() / pFile).string());
    }
    const Array<XMLNode*> aSongs = pPack->GetChilds("Songs");
    for (uint32 i = 0; i < aSongs.GetCount(); i++)
    {
        const char* pFile = aSongs[i]->Attribute("file");
        if (!pFile || !pFile[0]) return Problem("a <Songs> needs a file");
        if (!oContent.oSongs.Read((fs::path(sPath).parent_path() / pFile).string())) return false;
    }
    return ReadSounds(*pPack, oContent) && ReadTextures(*pPack, oContent) &&
           ReadMaterials(*pPack, oContent) && ReadMeshes(*pPack, oContent) &&
           ReadMovies(*pPack, oContent) && ReadFonts(*pPack, oContent) && ReadParticles(*pPack, oContent) &&
           ReadTrails(*pPack, oContent) && ReadAnimations(*pPack, oContent) && ReadModels(*pPack, oContent) &&
           ReadPackObstacles(*pPack, oContent) && CheckGameModels(oContent);
}

// Every resource the game's additional models reference implicitly has its
// file in the staged pack.
bool CheckImplicitResources(Game& oGame)
{
    GameEditionData* pEdition = oGame.GetEditionData();
    if (!pEdition) return Problem("cannot make the game's edition data");
    pEdition->RebuildImplicitResourcesReferences();
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (uint32 i = 0; i < pEdition->GetImplicitResourceReferenceCount(); i++)
    {
        const ResourceRef& o = pEdition->GetImplicitResourceReferenceAt(i);
        const String sStem = Kernel::GetInstance()->GetWorkPath() + pFactory->GetResourceDirectory() +
                             pFactory->GetDirectory(o.eType) + o.sName + ".";
        bool bFound = false;
        for (uint32 k = 0; !bFound && k < pFactory->GetExtensionCount(o.eType); k++)
            bFound = fs::exists((sStem + pFactory->GetExtension(o.eType, k)).GetBuffer());
        if (!bFound)
            return Problem(std::string("the game's models name the resource '") + o.sName.GetBuffer() +
                           "', which the pack lacks");
    }
    return true;
}

// Saves the game file through the game's own writer, under the kernel's work
// path: <work>/Games/<name>.gam. The models it lists are written before.
bool WriteGame(const Content& oContent, const std::string& sWork)
{
    Kernel* pKernel = Kernel::GetInstance();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pKernel->GetGameFactory()->GetDirectory().GetBuffer(), oError);
    if (oError)
    {
        fprintf(stderr, "contenttool: cannot create the games folder: %s\n", oError.message().c_str());
        return false;
    }
    Game* pGame = nullptr;
    if (!QEL_ALLOC(pGame, true, 0) || !pGame) return false;
    pGame->SetName(String(oContent.sGameName.c_str()));
    for (const std::string& sModel : oContent.aGameModels)
        pGame->AddAdditionalObjectModelReference(String(sModel.c_str()));
    bool bSaved = true;
    for (const std::string& sFile : oContent.aSceneFiles)
    {
        std::vector<std::string> aNames;
        bSaved = bSaved && ListScenes(sFile, aNames);
        for (const std::string& sName : aNames) bSaved = bSaved && pGame->AddReferencedScene(String(sName.c_str()), 0);
    }
    bSaved = bSaved && AddUserAIModels(*pGame);
    if (!bSaved || !CheckImplicitResources(*pGame))
    {
        pGame->Release();
        return false;
    }
    bSaved = pGame->Save();
    pGame->Release();
    if (!bSaved) fprintf(stderr, "contenttool: cannot save the game '%s'\n", oContent.sGameName.c_str());
    return bSaved;
}

// The folder of a resource type under the staged work path.
bool MakeResourceFolder(const std::string& sWork, Resource::Type eType)
{
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pFactory->GetResourceDirectory().GetBuffer() /
                               pFactory->GetDirectory(eType).GetBuffer(),
                           oError);
    return !oError || Problem("cannot create a resource folder: " + oError.message());
}

// Sounds and musics are their files: the encoded bytes go where the
// resource's own save path puts them.
bool WriteSoundFile(Resource& oResource, const QelMedia::Samples& aSamples)
{
    std::vector<uint8_t> aBytes;
    if (!QelMedia::EncodeOggVorbis(aSamples, kSoundRate, kSoundQuality, aBytes))
        return Problem(std::string("cannot encode '") + oResource.GetName().GetBuffer() + "'");
    File oFile;
    if (!oResource.OpenForSave(oFile, true)) return false;
    oFile.WriteBuffer(aBytes.data(), 1, (uint32)aBytes.size());
    return oFile.Close();
}

bool WriteSounds(const Content& oContent, const std::string& sWork)
{
    if (!MakeResourceFolder(sWork, Resource::kTypeSound) || !MakeResourceFolder(sWork, Resource::kTypeMusic) ||
        !MakeResourceFolder(sWork, Resource::kTypeSoundBank))
        return false;
    std::map<std::string, SNDSound*> aSounds;
    bool bOk = true;
    for (const SoundContent& o : oContent.aSounds)
    {
        SNDSound* pSound = nullptr;
        if (!SNDSound::Create(&pSound)) return false;
        pSound->SetName(String(o.sName.c_str()));
        aSounds[o.sName] = pSound;
        QelMedia::Samples aSamples;
        if (!o.sSong.empty())
            bOk = bOk && oContent.oSongs.Render(o.sSong, kSoundRate, aSamples);
        else
            aSamples = o.bMelody ? QelMedia::Melody(o.oMelody, kSoundRate) : QelMedia::Effect(o.oRecipe, kSoundRate);
        bOk = bOk && WriteSoundFile(*pSound, aSamples);
    }
    for (const MusicContent& o : oContent.aMusics)
    {
        SNDMusic* pMusic = nullptr;
        if (!SNDMusic::Create(&pMusic)) return false;
        pMusic->SetName(String(o.sName.c_str()));
        bOk = bOk && WriteSoundFile(*pMusic, QelMedia::Melody(o.oRecipe, kSoundRate));
        pMusic->Release();
    }
    // Banks save through their own writer, naming the sounds above.
    for (const BankContent& o : oContent.aBanks)
    {
        SoundBank* pBank = nullptr;
        if (!SoundBank::Create(&pBank)) return false;
        pBank->SetName(String(o.sName.c_str()));
        for (const auto& e : o.aEntries) bOk = bOk && pBank->SetSound(e.first, aSounds[e.second]);
        bOk = bOk && pBank->Save();
        pBank->Release();
    }
    for (auto& o : aSounds) o.second->Release();
    if (!bOk) Problem("cannot write the sounds");
    return bOk;
}

// How far channel c (0 red, 1 green, 2 blue) stands from its low to its high
// value at column x of a hue wheel of n columns: each column is the hue of
// its angle round the wheel, red at column 0.
float WheelShare(uint32_t x, uint32_t n, uint32_t c)
{
    const float h = 6.0f * (float)x / (float)n;
    // Red peaks at 0, green at 2, blue at 4 sixths of the turn.
    float d = std::fabs(h - 2.0f * (float)c);
    d = std::min(d, 6.0f - d);
    return d <= 1.0f ? 1.0f : (d >= 2.0f ? 0.0f : 2.0f - d);
}

// A soft round spot: 1 over the middle third of the texel grid, falling off
// smoothly to 0 at the edge's middle and beyond.
float DotShare(uint32_t x, uint32_t y, uint32_t n)
{
    const float h = 0.5f * (float)n;
    const float dx = ((float)x + 0.5f - h) / h, dy = ((float)y + 0.5f - h) / h;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float f = std::min(1.0f, std::max(0.0f, (1.0f - d) / 0.7f));
    return f * f * (3.0f - 2.0f * f);
}

// The texture's pixels, bottom row first, 3 or 4 bytes each.
std::vector<uint8_t> DrawTexture(const TextureContent& o, uint32_t n)
{
    std::vector<uint8_t> a((size_t)o.iSize * o.iSize * n);
    for (uint32_t y = 0; y < o.iSize; y++)
    {
        for (uint32_t x = 0; x < o.iSize; x++)
        {
            uint8_t* p = &a[((size_t)y * o.iSize + x) * n];
            for (uint32_t c = 0; c < 3; c++)
            {
                const uint32_t iShift = 16 - 8 * c;
                const uint32_t a0 = (o.aColors[0] >> iShift) & 0xFF, a1 = (o.aColors[1] >> iShift) & 0xFF;
                if (o.sPattern == "flat" || o.sPattern == "dot")
                    p[c] = (uint8_t)a0;
                else if (o.sPattern == "checker")
                    p[c] = (uint8_t)(((x / o.iCell + y / o.iCell) % 2) ? a1 : a0);
                else if (o.sPattern == "stripes")
                    p[c] = (uint8_t)(((y / o.iCell) % 2) ? a1 : a0);
                else if (o.sPattern == "wheel")
                    p[c] = (uint8_t)std::lround((float)a1 + WheelShare(x, o.iSize, c) * ((float)a0 - (float)a1));
                else
                    p[c] = (uint8_t)(o.iSize > 1 ? (a0 * (o.iSize - 1 - y) + a1 * y) / (o.iSize - 1) : a0);
            }
            if (n == 4) p[3] = (uint8_t)std::lround((float)o.iAlpha * (o.sPattern == "dot" ? DotShare(x, y, o.iSize) : 1.0f));
        }
    }
    return a;
}

// TGAs through the texture resource's own save path; JPEGs beside them.
bool WriteTextures(const Content& oContent, const std::string& sWork)
{
    if (oContent.aTextures.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeTexture)) return false;
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (const TextureContent& o : oContent.aTextures)
    {
        const uint32_t n = o.iAlpha >= 0 ? 4 : 3;
        const std::vector<uint8_t> aPixels = DrawTexture(o, n);
        std::vector<uint8_t> aBytes(o.bJPEG ? aPixels.size() + 1024
                                            : ImageUtils::GetCompressTGAMaxSize(o.iSize, o.iSize, n));
        uint32 iSize = (uint32)aBytes.size();
        const bool bEncoded =
            o.bJPEG ? ImageUtils::CompressJPG(o.iSize, o.iSize, 3, aPixels.data(), aBytes.data(), iSize, kJPEGQuality)
                    : ImageUtils::CompressTGA(o.iSize, o.iSize, n, aPixels.data(), aBytes.data(), iSize, true, false);
        if (!bEncoded) return Problem("cannot encode the texture '" + o.sName + "'");
        File oFile;
        bool bOpen;
        if (o.bJPEG)
        {
            const std::string sPath = sWork + "/" + pFactory->GetResourceDirectory().GetBuffer() +
                                      pFactory->GetDirectory(Resource::kTypeTexture).GetBuffer() + o.sName + ".jpg";
            bOpen = oFile.OpenForSave(sPath.c_str(), true);
        }
        else
        {
            GFXTexture* pTexture = nullptr;
            if (!GFXTexture::CreateEmpty(&pTexture)) return false;
            pTexture->SetName(String(o.sName.c_str()));
            pTexture->AddFlags(Resource::kFlagCanBeSaved);
            bOpen = pTexture->OpenForSave(oFile, true);
            pTexture->Release();
        }
        if (!bOpen) return Problem("cannot write the texture '" + o.sName + "'");
        oFile.WriteBuffer(aBytes.data(), 1, iSize);
        if (!oFile.Close()) return Problem("cannot write the texture '" + o.sName + "'");
    }
    return true;
}

GFXColor OpaqueColor(int64_t iRGB)
{
    return GFXColor::FromBytes((uint8)(iRGB >> 16), (uint8)(iRGB >> 8), (uint8)iRGB, 255);
}

// Materials through their own writer; the texture is named only, as the
// material file refers to its maps by name.
bool WriteMaterials(const Content& oContent, const std::string& sWork)
{
    if (oContent.aMaterials.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeMaterial)) return false;
    for (const MaterialContent& o : oContent.aMaterials)
    {
        GFXMaterial* pMaterial = nullptr;
        GFXTexture* pTexture = nullptr;
        if (!GFXMaterial::Create(&pMaterial)) return false;
        if (!GFXTexture::CreateEmpty(&pTexture))
        {
            pMaterial->Release();
            return false;
        }
        pTexture->SetName(String(o.sTexture.c_str()));
        pMaterial->SetName(String(o.sName.c_str()));
        pMaterial->SetEffectMap0Texture(pTexture);
        pTexture->Release();
        if (o.iDiffuse >= 0) pMaterial->cDiffuse = OpaqueColor(o.iDiffuse);
        if (o.iAmbient >= 0) pMaterial->cAmbient = OpaqueColor(o.iAmbient);
        pMaterial->SetDoubleSided(o.bDoubleSided);
        pMaterial->SetUseFog(o.bFog);
        pMaterial->SetDynLightingReceiver(o.bLit);
        pMaterial->SetUseAdditiveBlending(o.bAdditive);
        pMaterial->SetOpacity(o.fOpacity);
        if (o.iEmissive >= 0) pMaterial->cEmissive = OpaqueColor(o.iEmissive);
        pMaterial->SetTextureEffectType((GFXMaterial::TextureEffectType)o.fEffect);
        if (!o.sEffectMap.empty())
        {
            GFXTexture* pEffect = nullptr;
            if (!GFXTexture::CreateEmpty(&pEffect))
            {
                pMaterial->Release();
                return false;
            }
            pEffect->SetName(String(o.sEffectMap.c_str()));
            pMaterial->SetEffectMap1Texture(pEffect);
            pEffect->Release();
        }
        const bool bSaved = pMaterial->Save();
        pMaterial->Release();
        if (!bSaved) return Problem("cannot write the material '" + o.sName + "'");
    }
    return true;
}

// Meshes are made by the engine's generator and saved by their own writer.
bool WriteMeshes(const Content& oContent, const std::string& sWork)
{
    if (oContent.aMeshes.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeMesh)) return false;
    GFXMeshGenerator& oGenerator = *GFXMeshGenerator::GetInstance();
    const Vector3 vOrigin(0, 0, 0);
    for (const MeshContent& m : oContent.aMeshes)
    {
        // Written with the track, once the clips they follow are.
        if (IsTrackMeshShape(m.sShape)) continue;
        GFXMesh* pMesh = nullptr;
        if (!GFXMesh::Create(&pMesh)) return false;
        pMesh->SetName(String(m.sName.c_str()));
        const uint8 iSegments = (uint8)m.fSegments;
        bool bOk = false;
        if (m.sShape == "box")
            bOk = oGenerator.GenerateBox(pMesh->CreateSubset(), Vector3(m.x, m.y, m.z), vOrigin);
        else if (m.sShape == "sphere")
            bOk = oGenerator.GenerateSphere(pMesh->CreateSubset(), vOrigin, m.fRadius, iSegments);
        else if (m.sShape == "cylinder")
            bOk = oGenerator.GenerateCylinder(pMesh->CreateSubset(), m.fRadius, m.fHeight, Vector3(0, 1, 0), vOrigin,
                                              iSegments, 1, m.bCaps, m.bCaps);
        else if (m.sShape == "plane")
            bOk = oGenerator.GeneratePlane(pMesh->CreateSubset(), vOrigin, Vector3(0, 0, 1), Vector3(1, 0, 0), m.z, m.x,
                                           m.fCell);
        bOk = bOk && pMesh->Save();
        pMesh->Release();
        if (!bOk) return Problem("cannot write the mesh '" + m.sName + "'");
    }
    return true;
}

// Movies are their Ogg files, saved where the movie resource's save path
// puts them (movies write nothing themselves).
bool WriteMovies(const Content& oContent, const std::string& sWork)
{
    if (oContent.aMovies.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeMovie)) return false;
    for (const MovieContent& o : oContent.aMovies)
    {
        std::vector<uint8_t> aBytes;
        if (!QelMedia::EncodeTheoraClip(o.oRecipe, aBytes)) return Problem("cannot encode the movie '" + o.sName + "'");
        MOVMovie* pMovie = nullptr;
        if (!MOVMovie::Create(&pMovie)) return false;
        pMovie->SetName(String(o.sName.c_str()));
        pMovie->AddFlags(Resource::kFlagCanBeSaved);
        File oFile;
        bool bOk = pMovie->OpenForSave(oFile, true);
        if (bOk)
        {
            oFile.WriteBuffer(aBytes.data(), 1, (uint32)aBytes.size());
            bOk = oFile.Close();
        }
        pMovie->Release();
        if (!bOk) return Problem("cannot write the movie '" + o.sName + "'");
    }
    return true;
}

//------------------------------------------------------------------------------
// Fonts
//------------------------------------------------------------------------------
// The cell texture of a static font: 16 x 16 cells of iCell texels, row 0 at
// the top, each holding its code-page character in white with the coverage
// as alpha, on a baseline at the face's ascender; bottom row first, RGBA.
// The widths are each cell's advance in cells.
bool DrawFontCells(const FontContent& o, const GFXFont& oFont, std::vector<uint8_t>& aPixels, float aWidths[256])
{
    FT_Library pLibrary = nullptr;
    FT_Face pFace = nullptr;
    if (FT_Init_FreeType(&pLibrary) != 0) return false;
    bool bOk = FT_New_Face(pLibrary, o.sFile.c_str(), 0, &pFace) == 0 &&
               FT_Set_Pixel_Sizes(pFace, 0, o.iCell) == 0;
    const uint32_t iSide = o.iCell * 16;
    aPixels.assign((size_t)iSide * iSide * 4, 0);
    for (size_t i = 0; i < aPixels.size(); i += 4) aPixels[i] = aPixels[i + 1] = aPixels[i + 2] = 255;
    const int iBaseline = bOk ? (int)(pFace->size->metrics.ascender >> 6) : 0;
    for (uint32_t c = 0; bOk && c < 256; c++)
    {
        aWidths[c] = 0.0f;
        const uint32 iCode = oFont.StaticFontGetCharCodeFromGlyphIndex((uint8)c);
        if (iCode < 0x20 || FT_Get_Char_Index(pFace, iCode) == 0) continue;
        if (FT_Load_Char(pFace, iCode, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = pFace->glyph;
        aWidths[c] = (float)(g->advance.x >> 6) / (float)o.iCell;
        if (g->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        const int x0 = (int)((c % 16) * o.iCell), y0 = (int)((c / 16) * o.iCell);
        for (int r = 0; r < (int)g->bitmap.rows; r++)
        {
            const int y = iBaseline - g->bitmap_top + r;
            if (y < 0 || y >= (int)o.iCell) continue;
            for (int j = 0; j < (int)g->bitmap.width; j++)
            {
                const int x = g->bitmap_left + j;
                if (x < 0 || x >= (int)o.iCell) continue;
                const size_t iRow = (size_t)(iSide - 1 - (uint32_t)(y0 + y));
                aPixels[(iRow * iSide + (size_t)(x0 + x)) * 4 + 3] = g->bitmap.buffer[r * g->bitmap.pitch + j];
            }
        }
    }
    if (pFace) FT_Done_Face(pFace);
    FT_Done_FreeType(pLibrary);
    return bOk;
}

bool WriteStaticFont(const FontContent& o, GFXFont& oFont, const std::string& sWork)
{
    oFont.StaticFontSetCodePage(o.iCodePage);
    std::vector<uint8_t> aPixels;
    float aWidths[256];
    if (!DrawFontCells(o, oFont, aPixels, aWidths)) return Problem("cannot draw the cells of the font '" + o.sName + "'");
    for (uint32_t c = 0; c < 256; c++) oFont.StaticFontSetGlyphWidth((uint8)c, aWidths[c]);

    const uint32_t iSide = o.iCell * 16;
    std::vector<uint8_t> aBytes(ImageUtils::GetCompressTGAMaxSize(iSide, iSide, 4));
    uint32 iSize = (uint32)aBytes.size();
    if (!MakeResourceFolder(sWork, Resource::kTypeTexture) ||
        !ImageUtils::CompressTGA(iSide, iSide, 4, aPixels.data(), aBytes.data(), iSize, true, false))
        return Problem("cannot encode the texture '" + o.sTexture + "'");
    GFXTexture* pTexture = nullptr;
    if (!GFXTexture::CreateEmpty(&pTexture)) return false;
    pTexture->SetName(String(o.sTexture.c_str()));
    pTexture->AddFlags(Resource::kFlagCanBeSaved);
    File oFile;
    bool bOk = pTexture->OpenForSave(oFile, true);
    if (bOk)
    {
        oFile.WriteBuffer(aBytes.data(), 1, iSize);
        bOk = oFile.Close();
    }
    // The font names its texture; the texture's own name is what it writes.
    oFont.StaticFontSetTexture(pTexture);
    pTexture->Release();
    return bOk || Problem("cannot write the texture '" + o.sTexture + "'");
}

// Fonts through their own writer.
bool WriteFonts(const Content& oContent, const std::string& sWork)
{
    if (oContent.aFonts.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeFont)) return false;
    for (const FontContent& o : oContent.aFonts)
    {
        GFXFont* pFont = nullptr;
        if (!GFXFont::Create(o.bStatic ? GFXFont::kFontTypeStatic : GFXFont::kFontTypeDynamic, &pFont)) return false;
        pFont->SetName(String(o.sName.c_str()));
        bool bOk;
        if (o.bStatic)
            bOk = WriteStaticFont(o, *pFont, sWork);
        else
        {
            pFont->DynamicFontSetPreferredTextureSize((uint16)o.iPageSize);
            bOk = pFont->DynamicFontImportData(String(o.sFile.c_str())) ||
                  Problem("'" + o.sFile + "' is no font FreeType opens");
        }
        bOk = bOk && pFont->Save();
        pFont->Release();
        if (!bOk) return Problem("cannot write the font '" + o.sName + "'");
    }
    return true;
}

// A texture object that only carries the name the files refer to.
GFXTexture* NamedTexture(const std::string& sName)
{
    GFXTexture* pTexture = nullptr;
    if (!GFXTexture::CreateEmpty(&pTexture)) return nullptr;
    pTexture->SetName(String(sName.c_str()));
    return pTexture;
}

// Particle systems and trails through their own writers; their texture is
// named only.
bool WriteParticles(const Content& oContent, const std::string& sWork)
{
    if (oContent.aParticles.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeParticleSystem)) return false;
    for (const ParticleContent& o : oContent.aParticles)
    {
        GFXParticleSystem* p = nullptr;
        if (!GFXParticleSystem::Create(&p)) return false;
        GFXTexture* pTexture = NamedTexture(o.sTexture);
        p->SetName(String(o.sName.c_str()));
        p->SetParticleTexture(pTexture);
        if (pTexture) pTexture->Release();
        p->SetEmitterType(o.iEmitterType);
        p->SetParticleMaxCount((uint16)o.fMax);
        p->SetParticleGenerationRate(o.fRate);
        p->iLifeTime = (uint8)(o.fLife * 8.0f + 0.5f);
        p->SetParticleInitialSpeed(o.fSpeed);
        p->SetParticleGravity(o.fGravity);
        p->SetParticleUseAdditiveBlending(o.fAdditive >= 0.5f);
        p->SetSystemUseAutoStart(o.bAutoStart);
        if (o.fAlive >= 0.0f) p->SetParticleInitialyAlive(o.fAlive);
        if (!o.aColors.empty())
        {
            p->SetParticleColor0(GFXColor(o.aColors[0]));
            p->SetParticleColor1(GFXColor(o.aColors[1]));
            p->SetParticleColor2(GFXColor(o.aColors[2]));
            p->SetParticleColor3(GFXColor(o.aColors[3]));
        }
        for (size_t i = 0; i < o.aSizes.size(); i++) p->aSizes[i] = o.aSizes[i];
        const bool bSaved = pTexture && p->Save();
        p->Release();
        if (!bSaved) return Problem("cannot write the particle system '" + o.sName + "'");
    }
    return true;
}

bool WriteTrails(const Content& oContent, const std::string& sWork)
{
    if (oContent.aTrails.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypePolygonTrail)) return false;
    for (const TrailContent& o : oContent.aTrails)
    {
        GFXPolygonTrail* p = nullptr;
        if (!GFXPolygonTrail::Create(&p)) return false;
        GFXTexture* pTexture = NamedTexture(o.sTexture);
        p->SetName(String(o.sName.c_str()));
        p->SetTexture(pTexture);
        if (pTexture) pTexture->Release();
        p->SetSegmentMaxCount((uint16)o.fMax);
        p->SetSegmentLifeTime(o.fLife);
        p->SetSegmentGenerationStep(o.fStep);
        p->SetUseAdditiveBlending(o.fAdditive >= 0.5f);
        p->SetUseTextureWrapping(o.fWrap >= 0.5f);
        p->SetUseAutoStart(true);
        const bool bSaved = pTexture && p->Save();
        p->Release();
        if (!bSaved) return Problem("cannot write the trail '" + o.sName + "'");
    }
    return true;
}

// A followed track from one frame to another: keys at both ends and at the
// source's keys between them, as the source's curve gives them.
bool FollowTrack(const AnimCurve& oSource, uint32 iFrom, uint32 iTo, AnimCurve& oCurve)
{
    oCurve.SetKeyType(oSource.GetKeyType());
    std::vector<uint32> aFrames = {iFrom};
    for (uint32 i = 0; i < oSource.GetKeyCount(); i++)
    {
        const uint32 f = oSource.GetKeyFrameAt(i);
        if (f > iFrom && f < iTo) aFrames.push_back(f);
    }
    aFrames.push_back(iTo);
    for (uint32 f : aFrames)
    {
        Vector3 v;
        Quaternion q;
        const bool bAdded = oSource.GetKeyType() == AnimCurve::kKeyTypeQuaternion
                                ? oSource.EvaluateInternal((float)f, q) && oCurve.AddKey(f, q)
                                : oSource.EvaluateInternal((float)f, v) && oCurve.AddKey(f, v);
        if (!bAdded) return false;
    }
    return true;
}

bool FillAnimChannel(const AnimChannelContent& o, const std::map<std::string, AnimClip*>& aClips,
                     AnimChannel& oChannel)
{
    if (!o.sPathClip.empty())
    {
        const AnimChannel* pSource =
            aClips.at(o.sPathClip)->GetChannel(AnimClip::ComputeChannelID(String(o.sPathChannel.c_str())));
        for (uint32 iType : {(uint32)AnimTrack::kTypeTranslation, (uint32)AnimTrack::kTypeRotation})
        {
            const AnimTrack* pTrack = pSource ? pSource->GetTrack(iType, false) : nullptr;
            if (!pTrack) continue;
            if (!oChannel.AddTrack(iType) ||
                !FollowTrack(pTrack->GetCurve(), o.iFrom, o.iTo, oChannel.GetTrack(iType, false)->GetCurve()))
                return false;
        }
    }
    for (const AnimTrackContent& t : o.aTracks)
    {
        if (!oChannel.AddTrack(t.iType)) return false;
        AnimCurve& oCurve = oChannel.GetTrack(t.iType, false)->GetCurve();
        const bool bRotation = t.iType == AnimTrack::kTypeRotation;
        oCurve.SetKeyType(bRotation ? AnimCurve::kKeyTypeQuaternion : AnimCurve::kKeyTypeVector3);
        for (const auto& k : t.aKeys)
        {
            Quaternion q;
            q.SetAngles(k.second * Math::kDegreesToRadians);
            if (!(bRotation ? oCurve.AddKey(k.first, q) : oCurve.AddKey(k.first, k.second))) return false;
        }
    }
    return true;
}

// Clips and banks through their own writers; the banks name the clips.
bool WriteAnimations(const Content& oContent, const std::string& sWork)
{
    if (oContent.aAnimClips.empty() && oContent.aAnimBanks.empty()) return true;
    if (!MakeResourceFolder(sWork, Resource::kTypeAnimClip) ||
        !MakeResourceFolder(sWork, Resource::kTypeAnimBank))
        return false;
    std::map<std::string, AnimClip*> aClips;
    bool bOk = true;
    for (const AnimClipContent& o : oContent.aAnimClips)
    {
        AnimClip* pClip = nullptr;
        if (!AnimClip::Create(&pClip)) break;
        pClip->SetName(String(o.sName.c_str()));
        aClips[o.sName] = pClip;
        for (const AnimChannelContent& c : o.aChannels)
        {
            const String sChannel(c.sName.c_str());
            bOk = bOk && pClip->AddChannel(sChannel) &&
                  FillAnimChannel(c, aClips, *pClip->GetChannel(AnimClip::ComputeChannelID(sChannel)));
        }
        bOk = bOk && pClip->Save();
        if (!bOk)
        {
            Problem("cannot write the animation clip '" + o.sName + "'");
            break;
        }
    }
    for (const BankContent& o : oContent.aAnimBanks)
    {
        AnimBank* pBank = nullptr;
        if (!bOk || !AnimBank::Create(&pBank)) break;
        pBank->SetName(String(o.sName.c_str()));
        for (const auto& e : o.aEntries) bOk = bOk && pBank->SetClip(e.first, aClips.at(e.second));
        bOk = bOk && pBank->Save();
        pBank->Release();
        if (!bOk) Problem("cannot write the animation bank '" + o.sName + "'");
    }
    for (auto& o : aClips) o.second->Release();
    return bOk && aClips.size() == oContent.aAnimClips.size();
}

// Object models through the model's own writer, under the work path's
// models folder.
// Gives the object's shape part an instance of the mesh, written before,
// with the material on every subset, and places the object.
bool MakeShape(Object& oObject, const ShapeContent& o)
{
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(oObject.GetAttributes(Object::kTypeShape));
    GFXMesh* pMesh = static_cast<GFXMesh*>(pResources->GetResource(Resource::kTypeMesh, String(o.sMesh.c_str())));
    GFXMaterial* pMaterial =
        static_cast<GFXMaterial*>(pResources->GetResource(Resource::kTypeMaterial, String(o.sMaterial.c_str())));
    bool bOk = pShape && pMesh && pMaterial && pShape->CreateMeshInstance(pMesh);
    for (uint32 i = 0; bOk && i < pMesh->GetSubsetCount(); i++)
        bOk = pShape->GetMeshInstance()->SetMaterial(i, pMaterial);
    if (pMesh) pMesh->Release();
    if (pMaterial) pMaterial->Release();
    oObject.GetTransform().SetTranslation(Vector3(o.x, o.y, o.z), Transform::kSpaceParent);
    return bOk && MakeAnimController(oObject, o.oAnimation);
}

// The model's emitters and trails on its default object, over resources
// that are named only.
bool AddEffects(const ModelContent& o, Object& oObject)
{
    ObjectSfxAttributes* pSfx = static_cast<ObjectSfxAttributes*>(oObject.GetAttributes(Object::kTypeSfx));
    if (!pSfx) return false;
    for (const EffectContent& e : o.aEmitters)
    {
        GFXParticleSystem* pSystem = nullptr;
        if (!GFXParticleSystem::Create(&pSystem)) return false;
        pSystem->SetName(String(e.sResource.c_str()));
        GFXParticleSystemInstance* p = pSfx->CreateParticleEmitter(pSystem);
        pSystem->Release();
        if (!p) return false;
        Quaternion q;
        q.SetAngles(e.a[1] * Math::kDegreesToRadians);
        p->SetEmitterPosition(e.a[0]);
        p->SetEmitterRotation(q);
    }
    for (const EffectContent& e : o.aTrails)
    {
        GFXPolygonTrail* pTrail = nullptr;
        if (!GFXPolygonTrail::Create(&pTrail)) return false;
        pTrail->SetName(String(e.sResource.c_str()));
        GFXPolygonTrailInstance* p = pSfx->CreatePolygonTrail(pTrail);
        pTrail->Release();
        if (!p) return false;
        p->SetAnchor0(e.a[0]);
        p->SetAnchor1(e.a[1]);
    }
    return true;
}

// The model's default object: empty, a shape, or a group of shapes, with
// its effects.
bool MakeModelObject(ObjectModel& oModel, const ModelContent& o)
{
    Object* pDefault = oModel.GetDefaultObject();
    if (!pDefault) return false;
    SetEditorName(*pDefault, o.sName);
    if (o.bShape && !MakeShape(*pDefault, o.oShape)) return false;
    if ((!o.aEmitters.empty() || !o.aTrails.empty()) && !AddEffects(o, *pDefault)) return false;
    if (!MakeAnimController(*pDefault, o.oAnimation)) return false;
    if (!MakeObjectParts(*pDefault, o.oObjectParts)) return false;
    ObjectFactory* pObjects = Kernel::GetInstance()->GetObjectFactory();
    for (const ShapeContent& oPart : o.aParts)
    {
        Object* pPart = pObjects->CreateObject(Object::kTypeShape, 0);
        if (!pPart) return false;
        pPart->AddFlags(Object::kFlagVisible);
        // A part is known by the channel it plays, or by its model.
        SetEditorName(*pPart, oPart.oAnimation.sChannel.empty() ? o.sName : oPart.oAnimation.sChannel);
        bool bOk = MakeShape(*pPart, oPart);
        bOk = bOk && pDefault->GetGroupAttributes()->AddSubObject(pPart, false, ObjectGroupAttributes::kAppend);
        pPart->Release();
        if (!bOk) return false;
    }
    if (!MakeChildren(*pDefault, o.aChildren)) return false;
    pDefault->AddFlags(Object::kFlagVisible);
    pDefault->Update(true);
    return true;
}

bool WriteModels(const Content& oContent, const std::string& sWork)
{
    if (oContent.aModels.empty()) return true;
    ObjectModelFactory* pFactory = Kernel::GetInstance()->GetObjectModelFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pFactory->GetDirectory().GetBuffer(), oError);
    if (oError) return Problem("cannot create the models folder: " + oError.message());
    for (const ModelContent& o : oContent.aModels)
    {
        const bool bEffects = !o.aEmitters.empty() || !o.aTrails.empty();
        const uint32 iType = (o.bShape ? (uint32)Object::kTypeShape : 0u) |
                             (o.aParts.empty() && o.aChildren.empty() ? 0u : (uint32)Object::kTypeGroup) |
                             (bEffects ? (uint32)Object::kTypeSfx : 0u) | o.oObjectParts.GetTypes();
        ObjectModel* p = pFactory->CreateObjectModel(iType);
        if (!p) return false;
        p->SetName(String(o.sName.c_str()));
        const bool bSaved = MakeModelObject(*p, o) && p->SaveToDisk();
        p->Release();
        if (!bSaved) return Problem("cannot write the model '" + o.sName + "'");
    }
    return true;
}

bool WriteSceneFiles(const Content& oContent, const std::string& sWork)
{
    for (const std::string& s : oContent.aSceneFiles)
    {
        if (!WriteScenes(s, sWork)) return false;
    }
    return true;
}

bool WriteHUD(const Content& oContent, const std::string& sWork)
{
    for (const std::string& s : oContent.aHUDFiles)
    {
        if (!WriteHUDTemplates(s, sWork)) return false;
    }
    return true;
}

// Every file under the staged folder, by its path relative to it.
bool PackFolder(const std::string& sStaged, const std::string& sWork, const std::string& sOut)
{
    std::error_code oError;
    std::vector<std::string> aFiles;
    fs::recursive_directory_iterator oWalk(sStaged, oError), oEnd;
    for (; !oError && oWalk != oEnd; oWalk.increment(oError))
    {
        if (oWalk->is_regular_file(oError))
            aFiles.push_back(oWalk->path().lexically_relative(sStaged).generic_string());
    }
    if (oError)
    {
        fprintf(stderr, "contenttool: cannot list the staged files: %s\n", oError.message().c_str());
        return false;
    }
    std::sort(aFiles.begin(), aFiles.end());

    PakFile oPak;
    for (const std::string& sRelative : aFiles)
    {
        const std::string sSource = (fs::path(sStaged) / sRelative).string();
        if (!oPak.AddFile(String(sRelative.c_str()), String(sSource.c_str()), false))
        {
            fprintf(stderr, "contenttool: cannot add '%s'\n", sRelative.c_str());
            return false;
        }
    }
    const std::string sName = fs::path(sOut).stem().string();
    if (!oPak.BuildPakFile(String(sName.c_str()), String(sWork.c_str()), false, true)) return false;
    if (rename(oPak.GetBuiltFilePath().GetBuffer(), sOut.c_str()) != 0)
    {
        fprintf(stderr, "contenttool: cannot move the pack to '%s': %s\n", sOut.c_str(), strerror(errno));
        return false;
    }
    printf("%s: %u entries, %u bytes\n", sOut.c_str(), oPak.GetBuiltEntryCount(), oPak.GetBuiltSize());
    return true;
}

int Build(const std::string& sDescription, const std::string& sOut)
{
    Content oContent;
    if (!ReadDescription(sDescription, oContent)) return 1;

    std::string sParent = fs::path(sOut).parent_path().string();
    if (sParent.empty()) sParent = ".";
    std::vector<char> aTemplate;
    const std::string sTemplate = sParent + "/.contenttool.XXXXXX";
    aTemplate.assign(sTemplate.begin(), sTemplate.end());
    aTemplate.push_back(0);
    if (!mkdtemp(aTemplate.data()))
    {
        fprintf(stderr, "contenttool: cannot create a work folder in '%s': %s\n", sParent.c_str(),
                strerror(errno));
        return 1;
    }
    const std::string sWork = fs::absolute(aTemplate.data()).string();
    const std::string sStaged = sWork + "/pack";

    Kernel* pKernel = Kernel::GetInstance();
    bool bOk = pKernel->Init(Kernel::kModeEditor);
    if (bOk)
    {
        // The engine's writers put files under the work path.
        pKernel->SetWorkPath(String((sStaged + "/").c_str()));
        // Songs first: scenes name their musics, and AI models start with
        // their documents.
        const std::string sModelDocuments = oContent.oSongs.IsDescribed() ? sWork + "/documents" : std::string();
        bOk = oContent.oSongs.WriteDocuments(sStaged, sModelDocuments) && oContent.oSongs.WriteMusics(sStaged) &&
              WriteSounds(oContent, sStaged) && WriteTextures(oContent, sStaged) &&
              WriteMaterials(oContent, sStaged) &&
              WriteMeshes(oContent, sStaged) &&
              WriteMovies(oContent, sStaged) && WriteFonts(oContent, sStaged) &&
              WriteParticles(oContent, sStaged) && WriteTrails(oContent, sStaged) &&
              WriteAnimations(oContent, sStaged) && WriteTrack(oContent.oTrack, sStaged) &&
              WriteModels(oContent, sStaged) &&
              WriteAIModels(fs::path(sDescription).parent_path().string(), sStaged, sModelDocuments) &&
              WriteSceneFiles(oContent, sStaged) && WriteGame(oContent, sStaged) && WriteHUD(oContent, sStaged) &&
              PackFolder(sStaged, sWork, sOut) && oContent.oSongs.PlaceDocumentsBesidePack(sStaged, sParent);
        pKernel->Shutdown();
    }
    std::error_code oError;
    fs::remove_all(sWork, oError);
    return bOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Log::SetWarningCallback(PrintProblem);
    Log::SetErrorCallback(PrintProblem);
    if (argc != 3) return Usage();
    return Build(argv[1], argv[2]);
}
