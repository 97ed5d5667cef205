//------------------------------------------------------------------------------
// contenttool, songs.
//
// The description (content/music/Songs.xml):
//
//   <Songs folder="Songs" rate="22050" quality="0">
//                              the pack folder of the analyses; the musics'
//                              sample rate and encoder quality (-0.1 .. 1)
//       <Song name="stage1_music0" tempo="126" key="A2" scale="minor"
//             chords="i VI III VII" lead="square" seed="126">
//                              a music of the pack: Resources/Musics/<name>.mus,
//                              in the key's scale (major, minor, dorian,
//                              phrygian, mixolydian, harmonic), one chord a
//                              bar by roman numerals, the lead's wave (square,
//                              triangle or sine)
//           <Section bars="8" play="hat pad lead" energy="0.3" motif="0"
//                    chords="iv i" kick="x...x..." snare="" hat="" bass=""
//                    classic="1" walls="0.2" stars="0.05"
//                    songmode="2" speed="0.8" colours="BLUE RED"/>
//                              bars with their parts (SongSynth.h), and
//                              what the documents put there: Classic steps
//                              per bar, the share of them that are walls
//                              and red stars; the song-mode steps' relative
//                              density, their speed value and colour words
//       </Song>
//       <Song name="stage1_music1" like="stage1_music0" seed="127">
//                              tempo, key, scale, chords and lead of the
//                              other song, its own sections
//       <Song name="MenuMusic" like="menu_music0" music="0">
//                              a song that is no music: rendered for a
//                              <Sound song="..."> of the pack
//       <Stage file="stage1.xml" music="stage1_music0" seed="126004512"
//              steps="124" first="0.000" last="152.381"/>
//                              a Classic stage's analysis of a music; the
//                              steps and the first and last step times are
//                              checked against what the music gives
//       <Patterns file="SongPatterns.xml" steps="16">
//           <Pattern shape="spiral" from="0" step="24" models="6 6 10"/>
//           <Pattern shape="zigzag" from="90" width="60" step="20"/>
//           <Pattern shape="lanes" at="0 180"/>
//           <Pattern shape="random"/>
//       </Patterns>                the song-mode patterns "PATTERN1" ...: rolls
//                                  by the shape (random: -1 every step), model
//                                  numbers cycled (6 by default)
//   </Songs>
//
// Composing and encoding take most of the tool's time, and the same musics
// come out of every run of the same build: encoded musics are kept in a
// cache folder, "content-cache" beside the tool's own folder unless
// QEL_CONTENTTOOL_CACHE names another (empty: no cache). A build of the tool
// keeps its own subfolder and drops those of other builds.
//
// Each built-in song (music/BuiltInSongs.def) gets its song-mode analysis
// from the music of its stage, with 2000 points a step of its score.
//
// Documents, by position as the game reads them: the root holds the step
// container (STEP and BASS elements in time order) and the song container,
// whose first child is the song record (title, artist, reference, seed,
// tempo). Classic STEPs carry time, model, roll, spread; song-mode STEPs
// time, speed, colour. BASS elements fall on the kicks; the game's tables
// keep times cut to a tenth, so song-mode steps never share a tenth with a
// kick or with each other.
//------------------------------------------------------------------------------
#include "SongContent.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "SongSynth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

// One row of the built-in list. The score stays text until SongModeDocument turns it into a number
// of steps, and the target level leads to the music through SceneOfLevel, so a row names no music
// itself.
struct BuiltInSong
{
    const char* pTitle;
    const char* pArtist;
    const char* pFile;
    const char* pScore;
    int iTargetLevel;
};

// The list file is included with the macro set to turn each entry into an initialiser, so an
// entry's five arguments must keep the order of the struct's fields.
const BuiltInSong aBuiltInSongs[] = {
#define QEL_BUILTIN_SONG(title, artist, file, score, level) {title, artist, file, score, level},
#include "music/BuiltInSongs.def"
#undef QEL_BUILTIN_SONG
};

// A score of 248000 asks for 124 steps. SongModeDocument refuses a score that is not an exact
// multiple.
const uint32_t kPointsPerStep = 2000;

// Classic model numbers.
const int kRedStar = 5;
const int kDiamond = 6;
const int kWall = 10;

// Compared by exact spelling and case in ReadSection, then written unchanged as the COLOR of a
// step.
const char* const aColourWords[] = {"BLUE", "RED", "GREEN", "YELLOW"};

// Returns false whatever the text, so that a caller can report and fail in one return statement or
// at the end of an || chain.
bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

// What the documents put into a section.
struct SectionPlan
{
    // Steps per bar, multiplied by the section's bars and rounded. At the default of 0 the section
    // gets no Classic steps.
    float fClassic = 0.0f;
    // A chance drawn for each beat that may hold a wall, not an exact share of the steps.
    float fWalls = 0.0f;
    // A chance drawn only for steps that did not become walls.
    float fStars = 0.0f;
    // A weight against the other sections: doubling it in all of them changes nothing, and 0 keeps
    // song-mode steps out of the section.
    float fSongMode = 1.0f;
    // The middle of the speeds written; each step strays from it by at most 0.05.
    float fSpeed = 0.8f;
    // When empty, SongModeDocument chooses the colours by the section's energy.
    std::vector<std::string> aColours;
};

// The recipe's sections and aPlans run in parallel: index s means the same section in both, and
// the document writers index one with the other. Whatever adds or drops a section must do it in
// both lists.
struct SongEntry
{
    std::string sName;
    QelMedia::SongRecipe oRecipe;
    std::vector<SectionPlan> aPlans;
    // False keeps the song out of WriteMusics only; Find, HasSong and Render still reach it.
    bool bMusic = true;
};

// What the description declares of a stage. Steps, first and last place nothing: ClassicDocument
// builds the stage from the music and then compares.
struct StageEntry
{
    std::string sFile;
    std::string sMusic;
    // Kept as text because it goes unchanged into the document's SEED. The placing of steps is
    // seeded from the file name instead.
    std::string sSeed;
    uint32_t iSteps = 0;
    double fFirst = 0.0;
    double fLast = 0.0;
};

// The shape decides which fields count: a spiral uses from and step, a zigzag also width, lanes
// only the angles of aAt, random none of these. The models are cycled for all four.
struct PatternEntry
{
    std::string sShape;
    float fFrom = 0.0f;
    float fStep = 0.0f;
    float fWidth = 0.0f;
    std::vector<float> aAt;
    std::vector<int> aModels;
};

} // namespace

// Filled by SongContent::Read and only looked at by the other methods. The lists may be partly
// filled after a failed reading, which is why bRead, set at the very end, is what the writers
// test.
struct SongDescription
{
    // Nothing is written for a pack without songs.
    bool bRead = false;
    std::string sFolder = "Songs";
    uint32_t iRate = 22050;
    float fQuality = 0.0f;
    std::vector<SongEntry> aSongs;
    std::vector<StageEntry> aStages;
    std::string sPatternsFile;
    uint32_t iPatternSteps = 16;
    std::vector<PatternEntry> aPatterns;

    // The pointer leads into aSongs and holds only until the next song is added. Read adds a song
    // after ReadSong has finished with the pointer it got here.
    const SongEntry* Find(const std::string& sName) const
    {
        for (const SongEntry& o : aSongs)
            if (o.sName == sName) return &o;
        return nullptr;
    }
};

namespace
{

// Names become file names: one plain path component.
bool IsPlainName(const char* p)
{
    // A missing attribute arrives as null and is refused like an empty one. The two dot names need
    // their own test, since dots are allowed characters below.
    if (!p || !p[0] || strcmp(p, ".") == 0 || strcmp(p, "..") == 0) return false;
    for (; *p; p++)
    {
        const char c = *p;
        // Slashes are not in the set, so a name cannot lead into another folder.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.'))
            return false;
    }
    return true;
}

// Gives the element's tag with its name, or else its file, for messages. A Section has neither as
// a rule, so its message shows the bare tag.
std::string Where(const XMLNode& o)
{
    const char* p = o.Attribute("name");
    if (!p) p = o.Attribute("file");
    return std::string("<") + o.GetName().GetBuffer() + (p ? std::string(" '") + p + "'" : std::string()) +
           ">";
}

// An absent optional attribute leaves f as it was and counts as success. The value the caller put
// there is therefore the default, and this is how a song keeps what it took from the one it is
// like.
bool ReadFloat(const XMLNode& o, const char* pName, float fMin, float fMax, float& f, bool bRequired = false)
{
    const char* p = o.Attribute(pName);
    if (!p) return !bRequired || Problem(Where(o) + " needs '" + pName + "'");
    char* pEnd = nullptr;
    const double d = strtod(p, &pEnd);
    // Refuses text with no number, text left over after the number, and values out of range. The
    // range test is written as a negation so that NaN, for which both comparisons are false, is
    // refused as well.
    if (pEnd == p || *pEnd || !(d >= fMin && d <= fMax))
        return Problem(Where(o) + " '" + pName + "' must be a number from " + std::to_string(fMin) + " to " +
                       std::to_string(fMax));
    f = (float)d;
    return true;
}

// Goes through ReadFloat, so "126.0" is accepted and "0.5" is not. A float holds whole numbers
// exactly up to 16777216; the largest limit used here is the seed's 0xFFFFFF, one below that. A
// wider range would lose digits.
bool ReadUnsigned(const XMLNode& o, const char* pName, uint32_t iMin, uint32_t iMax, uint32_t& i,
                  bool bRequired = false)
{
    float f = (float)i;
    if (!ReadFloat(o, pName, (float)iMin, (float)iMax, f, bRequired)) return false;
    if (f != std::floor(f)) return Problem(Where(o) + " '" + pName + "' must be a whole number");
    i = (uint32_t)f;
    return true;
}

// "A2" is MIDI note 45.
bool ReadKey(const XMLNode& o, int& iNote)
{
    const char* p = o.Attribute("key");
    if (!p) return true;
    float fHz = 0.0f;
    if (!QelMedia::NoteHz(p, fHz)) return Problem(Where(o) + " 'key' is a note such as A2");
    // Note 69 is A at 440 Hz, and each doubling is 12 notes. For 110 Hz the ratio is 0.25, its
    // log2 is -2, and 69 - 24 gives 45. Rounding absorbs the small error of the float frequency.
    iNote = (int)std::lround(69.0 + 12.0 * std::log2(fHz / 440.0));
    return true;
}

// Splits at white space and tells whether there was a word at all; null counts as no words. The
// list is cleared first, so ReadPatterns can use one list for two attributes.
bool ReadWords(const char* p, std::vector<std::string>& a)
{
    a.clear();
    std::istringstream o(p ? p : "");
    std::string s;
    while (o >> s) a.push_back(s);
    return !a.empty();
}

// An absent rhythm leaves the section's own value in place. The text is stored before it is
// checked, so after a false return s may hold a refused rhythm and the section must be dropped.
bool ReadRhythm(const XMLNode& o, const char* pName, std::string& s)
{
    const char* p = o.Attribute(pName);
    if (!p) return true;
    s = p;
    const bool bBass = strcmp(pName, "bass") == 0;
    // One bar or two bars of sixteenths; other lengths are refused. The bass alone may also use
    // the signs 'o' and '5'.
    bool bValid =
        s.size() == QelMedia::kSongSixteenthsPerBar || s.size() == 2 * QelMedia::kSongSixteenthsPerBar;
    for (char c : s)
        bValid = bValid && (c == '.' || c == 'x' || c == 'X' || (bBass && (c == 'o' || c == '5')));
    return bValid ||
           Problem(Where(o) + " '" + pName + "' is a rhythm of 16 or 32 sixteenths ('x', 'X', '.')");
}

// One element feeds two structs: s takes what shapes the sound, p what the documents need. Only
// 'play' and 'bars' are required; the rest keep the structs' defaults.
bool ReadSection(const XMLNode& o, QelMedia::SongSection& s, SectionPlan& p)
{
    const char* pPlay = o.Attribute("play");
    if (!pPlay || !QelMedia::ParseSongParts(pPlay, s.iParts))
        return Problem(Where(o) + " needs 'play': parts among kick snare hat bass lead pad arp");
    if (!ReadUnsigned(o, "bars", 1, 512, s.iBars, true) || !ReadFloat(o, "energy", 0.0f, 1.0f, s.fEnergy) ||
        !ReadUnsigned(o, "motif", 0, 64, s.iMotif) || !ReadRhythm(o, "kick", s.sKick) ||
        !ReadRhythm(o, "snare", s.sSnare) || !ReadRhythm(o, "hat", s.sHat) || !ReadRhythm(o, "bass", s.sBass))
        return false;
    if (o.Attribute("chords") && !QelMedia::ParseChords(o.Attribute("chords"), s.aChords))
        return Problem(Where(o) + " 'chords' are roman numerals i to vii");
    if (!ReadFloat(o, "classic", 0.0f, 8.0f, p.fClassic) || !ReadFloat(o, "walls", 0.0f, 1.0f, p.fWalls) ||
        !ReadFloat(o, "stars", 0.0f, 1.0f, p.fStars) ||
        !ReadFloat(o, "songmode", 0.0f, 100.0f, p.fSongMode) || !ReadFloat(o, "speed", 0.1f, 5.0f, p.fSpeed))
        return false;
    if (o.Attribute("colours"))
    {
        // The result is not needed: an attribute holding only spaces leaves the list empty, and
        // the colours then follow the energy as if it were absent.
        ReadWords(o.Attribute("colours"), p.aColours);
        for (const std::string& c : p.aColours)
        {
            bool bKnown = false;
            for (const char* w : aColourWords) bKnown = bKnown || c == w;
            if (!bKnown) return Problem(Where(o) + " 'colours' are BLUE, RED, GREEN and YELLOW");
        }
    }
    return true;
}

// Fills e and leaves d alone; Read adds the entry only after success. A song can thus be like an
// earlier one but not like itself or a later one.
bool ReadSong(const XMLNode& o, const SongDescription& d, SongEntry& e)
{
    if (!IsPlainName(o.Attribute("name"))) return Problem("a <Song>'s name must be a plain file name");
    e.sName = o.Attribute("name");
    if (d.Find(e.sName)) return Problem("the song '" + e.sName + "' is described twice");
    QelMedia::SongRecipe& r = e.oRecipe;
    if (const char* pLike = o.Attribute("like"))
    {
        const SongEntry* pOther = d.Find(pLike);
        if (!pOther) return Problem(Where(o) + " is like '" + pLike + "', which is not described before it");
        // The whole recipe is copied first, seed and amplitude included, and the attributes read
        // below then replace single values. The sections are dropped because e has no plans for
        // them, and the two lists must stay in step.
        r = pOther->oRecipe;
        r.aSections.clear();
    }
    else if (!o.Attribute("tempo") || !o.Attribute("chords"))
        return Problem(Where(o) + " needs a tempo and chords, or 'like' another song");
    if (o.Attribute("chords") && !QelMedia::ParseChords(o.Attribute("chords"), r.aChords))
        return Problem(Where(o) + " 'chords' are roman numerals i to vii");
    if (o.Attribute("scale") && !QelMedia::ParseSongScale(o.Attribute("scale"), r.eScale))
        return Problem(Where(o) + " has an unknown scale");
    // The wave parser also knows noise, which is refused here as a lead.
    if (o.Attribute("lead") &&
        (!QelMedia::ParseWave(o.Attribute("lead"), r.eLead) || r.eLead == QelMedia::Wave::kNoise))
        return Problem(Where(o) + " 'lead' is square, triangle or sine");
    // Starts as true for each song, so music="0" is not taken over from the song it is like. Any
    // value from 0 to 1 other than 0 means a music.
    bool bMusic = true;
    if (o.Attribute("music"))
    {
        float f = 1.0f;
        if (!ReadFloat(o, "music", 0.0f, 1.0f, f)) return false;
        bMusic = f != 0.0f;
    }
    e.bMusic = bMusic;
    if (!ReadFloat(o, "tempo", 40.0f, 240.0f, r.fTempo) || !ReadKey(o, r.iKey) ||
        !ReadUnsigned(o, "seed", 0, 0xFFFFFF, r.iSeed) ||
        !ReadFloat(o, "amplitude", 0.05f, 1.0f, r.fAmplitude))
        return false;
    const Array<XMLNode*> aSections = o.GetChilds("Section");
    for (uint32_t i = 0; i < aSections.GetCount(); i++)
    {
        // Fresh structs for each section, so nothing left out of one section carries over from the
        // one before.
        QelMedia::SongSection s;
        SectionPlan p;
        if (!ReadSection(*aSections[i], s, p)) return false;
        r.aSections.push_back(s);
        e.aPlans.push_back(p);
    }
    // Applies to a song like another too, since the copied sections were cleared above.
    if (r.aSections.empty()) return Problem(Where(o) + " has no <Section>");
    return true;
}

// The music must already be in d, so a Stage element has to come after its Song in the
// description.
bool ReadStage(const XMLNode& o, const SongDescription& d, StageEntry& e)
{
    if (!IsPlainName(o.Attribute("file"))) return Problem("a <Stage>'s file must be a plain file name");
    e.sFile = o.Attribute("file");
    const char* pMusic = o.Attribute("music");
    if (!pMusic || !d.Find(pMusic))
        return Problem(Where(o) + " names no song of the description as its music");
    e.sMusic = pMusic;
    const char* pSeed = o.Attribute("seed");
    bool bDigits = pSeed && pSeed[0];
    // bDigits is tested before *p, so a missing seed, which makes it false at the start, is never
    // read through the null pointer.
    for (const char* p = pSeed; bDigits && *p; p++) bDigits = *p >= '0' && *p <= '9';
    if (!bDigits) return Problem(Where(o) + " needs a seed of digits");
    e.sSeed = pSeed;
    float fFirst = 0.0f, fLast = 0.0f;
    if (!ReadUnsigned(o, "steps", 1, 100000, e.iSteps, true) ||
        !ReadFloat(o, "first", 0.0f, 3600.0f, fFirst, true) ||
        !ReadFloat(o, "last", 0.0f, 3600.0f, fLast, true))
        return false;
    // Read again as doubles, after ReadFloat has made sure that both are present and are numbers.
    // Near 3600 neighbouring floats lie about 0.00024 apart, too coarse for ClassicDocument, which
    // allows a difference of 0.0005 in all.
    e.fFirst = atof(o.Attribute("first"));
    e.fLast = atof(o.Attribute("last"));
    return true;
}

bool ReadPatterns(const XMLNode& o, SongDescription& d)
{
    if (!IsPlainName(o.Attribute("file"))) return Problem("<Patterns> needs a plain file name");
    d.sPatternsFile = o.Attribute("file");
    if (!ReadUnsigned(o, "steps", 1, 256, d.iPatternSteps)) return false;
    const Array<XMLNode*> a = o.GetChilds("Pattern");
    for (uint32_t i = 0; i < a.GetCount(); i++)
    {
        const XMLNode& n = *a[i];
        PatternEntry p;
        // A missing shape becomes an empty one, which the check of known shapes below refuses.
        p.sShape = n.Attribute("shape") ? n.Attribute("shape") : "";
        if (!ReadFloat(n, "from", -360.0f, 360.0f, p.fFrom) ||
            !ReadFloat(n, "step", -360.0f, 360.0f, p.fStep) || !ReadFloat(n, "width", 0.0f, 180.0f, p.fWidth))
            return false;
        std::vector<std::string> aWords;
        if (ReadWords(n.Attribute("at"), aWords))
            for (const std::string& s : aWords) p.aAt.push_back((float)atof(s.c_str()));
        if (ReadWords(n.Attribute("models"), aWords))
            for (const std::string& s : aWords) p.aModels.push_back(atoi(s.c_str()));
        // At least one model remains after this, and PatternsDocument relies on it when it takes
        // the step number modulo the list's size. The demand that lanes have an 'at' serves the
        // same purpose for the angles.
        if (p.aModels.empty()) p.aModels.push_back(kDiamond);
        for (int m : p.aModels)
            if (m != kRedStar && m != kDiamond && m != kWall) return Problem("pattern models are 5, 6 or 10");
        const bool bKnown = p.sShape == "spiral" || p.sShape == "zigzag" || p.sShape == "random" ||
                            (p.sShape == "lanes" && !p.aAt.empty());
        if (!bKnown) return Problem("a <Pattern>'s shape is spiral, zigzag, lanes (with 'at') or random");
        d.aPatterns.push_back(p);
    }
    return !d.aPatterns.empty() || Problem("<Patterns> holds no <Pattern>");
}

//------------------------------------------------------------------------------
// The cache of encoded musics
//------------------------------------------------------------------------------
uint64_t Hash(const std::string& s, uint64_t h = 14695981039346656037ull)
{
    // FNV-1a with 64 bits: xor with the byte, then multiply. The cast keeps bytes above 127 from
    // being sign-extended into the upper bits where char is signed.
    for (char c : s) h = (h ^ (uint8_t)c) * 1099511628211ull;
    return h;
}

std::string Hex(uint64_t i)
{
    // Sixteen digits and the terminator. The zero padding makes the length the same for every
    // number, and the MusicCache constructor tells build folders by that length.
    char a[17];
    snprintf(a, sizeof(a), "%016llx", (unsigned long long)i);
    return a;
}

// Everything the samples depend on, as text.
std::string RecipeKey(const QelMedia::SongRecipe& r, uint32_t iRate, float fQuality)
{
    // A new field of the recipe or its sections that changes the sound has to be added here, or
    // Load would return a music made with the old value. The song's name is left out, so songs
    // with equal recipes share one cached file.
    std::ostringstream o;
    // The spaces and marks keep neighbours apart; without them 1 and 26 would read the same as 12
    // and 6.
    o << iRate << ' ' << fQuality << ' ' << r.fTempo << ' ' << r.iKey << ' ' << (int)r.eScale << ' '
      << r.iSeed << ' ' << (int)r.eLead << ' ' << r.fAmplitude << ';';
    for (int i : r.aChords) o << i << ',';
    for (const QelMedia::SongSection& s : r.aSections)
    {
        o << ';' << s.iBars << ' ' << s.iParts << ' ' << s.fEnergy << ' ' << s.iMotif << ' ' << s.sKick << '|'
          << s.sSnare << '|' << s.sHat << '|' << s.sBass << '|';
        for (int i : s.aChords) o << i << ',';
    }
    return o.str();
}

// The constructor settles the folder, and after that both methods are const and leave the object
// unchanged, so the threads of WriteMusics share one cache. Nothing here is reported as a problem:
// without a usable folder Load finds nothing, Store does nothing, and the musics are encoded anew.
class MusicCache
{
public:
    MusicCache()
    {
        std::error_code oError;
        // The link Linux keeps to the running program; it gives the tool's place however it was
        // started. If it cannot be read the cache stays off.
        const fs::path oTool = fs::read_symlink("/proc/self/exe", oError);
        struct stat oStat;
        if (oError || stat(oTool.c_str(), &oStat) != 0) return;
        const char* pRoot = getenv("QEL_CONTENTTOOL_CACHE");
        // A tool at /a/bin/contenttool keeps its cache in /a/content-cache. A variable that is set
        // but empty gives an empty path, which the next test takes as no cache.
        const fs::path oRoot = pRoot ? fs::path(pRoot) : oTool.parent_path().parent_path() / "content-cache";
        if (oRoot.empty()) return;
        // The build: the tool's size and time.
        const std::string sBuild =
            Hex(Hash(std::to_string(oStat.st_size) + ":" + std::to_string(oStat.st_mtim.tv_sec) + "." +
                     std::to_string(oStat.st_mtim.tv_nsec)));
        fs::create_directories(oRoot / sBuild, oError);
        if (oError) return;
        // Set only once the folder exists, so a failed creation leaves the cache off.
        oFolder = oRoot / sBuild;
        for (fs::directory_iterator i(oRoot, oError), e; !oError && i != e; i.increment(oError))
        {
            std::error_code oIgnored;
            // Only names of sixteen characters, the length Hex gives, are dropped; other entries
            // of the folder stay. The error has its own variable so that a folder that cannot be
            // removed does not end the loop.
            if (i->path().filename() != sBuild && i->path().filename().string().size() == 16)
                fs::remove_all(i->path(), oIgnored);
        }
    }

    bool Load(const std::string& sKey, std::vector<uint8_t>& aBytes) const
    {
        if (oFolder.empty()) return false;
        FILE* p = fopen((oFolder / (Hex(Hash(sKey)) + ".ogg")).c_str(), "rb");
        if (!p) return false;
        aBytes.clear();
        uint8_t aBlock[65536];
        size_t n;
        while ((n = fread(aBlock, 1, sizeof(aBlock), p)) > 0) aBytes.insert(aBytes.end(), aBlock, aBlock + n);
        fclose(p);
        // A file without the Ogg mark at its start, or with nothing after it, counts as not
        // cached, and the caller renders the music again. aBytes may then still hold what was
        // read.
        return aBytes.size() > 4 && memcmp(aBytes.data(), "OggS", 4) == 0;
    }

    // Written whole under a name of its own, then renamed: tools running at
    // the same time read either nothing or the whole file.
    void Store(const std::string& sKey, const std::vector<uint8_t>& aBytes) const
    {
        if (oFolder.empty()) return;
        const fs::path oFile = oFolder / (Hex(Hash(sKey)) + ".ogg");
        // The process number keeps two tools that store the same key at once from writing into one
        // file.
        const fs::path oTemporary = oFolder / (Hex(Hash(sKey)) + "." + std::to_string(getpid()) + ".part");
        FILE* p = fopen(oTemporary.c_str(), "wb");
        if (!p) return;
        const bool bWritten = fwrite(aBytes.data(), 1, aBytes.size(), p) == aBytes.size();
        // fclose stands first so that the file is closed even after a short write, and its result
        // counts because buffered bytes may fail only then. The final name appears only when both
        // went well.
        if (fclose(p) == 0 && bWritten) rename(oTemporary.c_str(), oFile.c_str());
        std::error_code oIgnored;
        // After a successful rename there is nothing left under this name; otherwise this clears
        // away the partial file.
        fs::remove(oTemporary, oIgnored);
    }

private:
    // Empty means no cache.
    fs::path oFolder;
};

//------------------------------------------------------------------------------
// Documents
//------------------------------------------------------------------------------

// Numbers are written in the "C" form whatever the locale.
std::string Number(double f, int iDecimals)
{
    char a[64];
    snprintf(a, sizeof(a), "%.*f", iDecimals, f);
    // snprintf takes the decimal sign from the locale, and a comma would change how the game reads
    // the number.
    for (char* p = a; *p; p++)
        if (*p == ',') *p = '.';
    return a;
}

// The tenth a time falls in once the game has read it as a 32-bit number
// and cut it to one decimal.
long Tenth(const std::string& sTime)
{
    // Works from the written text, not the exact time, because the rounding to three decimals can
    // change the tenth: 0.29996 is written 0.300 and falls in tenth 3, not 2.
    return (long)std::floor(strtof(sTime.c_str(), nullptr) * 10.0f);
}

// Levels 0 to 5 count from one in the scene names, so level 0 is stage1 and level 5 is stage6;
// other levels keep their number, as 12 gives stage12. The callers add "_music0" to get the music.
std::string SceneOfLevel(int iLevel)
{
    return "stage" + std::to_string(iLevel >= 0 && iLevel <= 5 ? iLevel + 1 : iLevel);
}

// A xorshift generator: the same seed gives the same numbers on each run, so the documents come
// out alike. One draw more or fewer shifts all that follow it, which moves the later steps of a
// document.
struct Random
{
    uint32_t iState;
    // A state of zero would stay zero through all the shifts, so it is replaced by one.
    explicit Random(uint32_t i) : iState(i ? i : 1u) {}
    uint32_t Next()
    {
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        return iState;
    }
    // Uses the upper 24 bits, which a float holds exactly, so the result can be 0 but stays below
    // 1.
    float Unit() { return (float)(Next() >> 8) / 16777216.0f; }
    // Both ends are included: Range(-2, 2) has five outcomes. iTo must not be below iFrom, or the
    // modulus could become zero.
    int Range(int iFrom, int iTo) { return iFrom + (int)(Next() % (uint32_t)(iTo - iFrom + 1)); }
};

// FNV-1a with 32 bits. Seeds come from names, so renaming a document's file also reshuffles its
// steps.
uint32_t SeedOf(const std::string& s)
{
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ (uint8_t)c) * 16777619u;
    return h;
}

// n of the candidates spread evenly over the list.
std::vector<uint64_t> Spread(const std::vector<uint64_t>& a, size_t n)
{
    std::vector<uint64_t> o;
    // Takes the middle of n equal slices: of 8 candidates with n = 2, those at 2 and 6. While n is
    // no larger than the list no candidate comes twice; a larger n would repeat some, and the
    // callers rule that out.
    for (size_t i = 0; i < n && !a.empty(); i++)
        o.push_back(a[(size_t)((i + 0.5) * (double)a.size() / (double)n)]);
    return o;
}

// n steps among a section's candidates: spread over the strong ones, and all
// of them plus a spread of the others when they are too few.
std::vector<uint64_t> Pick(const std::vector<uint64_t>& aStrong, const std::vector<uint64_t>& aWeak, size_t n)
{
    // n must not exceed both lists together, which both callers see to beforehand. With 3 strong
    // candidates and n = 5 the result is those 3 and 2 spread over the weak ones.
    std::vector<uint64_t> o;
    if (n <= aStrong.size())
        o = Spread(aStrong, n);
    else
    {
        o = aStrong;
        const std::vector<uint64_t> b = Spread(aWeak, n - aStrong.size());
        o.insert(o.end(), b.begin(), b.end());
    }
    // The weak ones were put after the strong ones. ClassicDocument needs time order, since it
    // measures the distance between walls and lets the lane drift from step to step.
    std::sort(o.begin(), o.end());
    return o;
}

// The root, its step container, its song container with the record.
struct AnalysisDocument
{
    // Begin has to come first: it makes the root that Record looks up and the container that
    // AppendRows fills. It also puts the step container ahead of the song container, and the game
    // reads them by position.
    XMLObject oDocument;
    XMLNode* pSteps = nullptr;

    bool Begin()
    {
        XMLNode* pRoot = oDocument.GetDocumentNode().AppendChild("ANALYSIS", nullptr);
        pSteps = pRoot ? pRoot->AppendChild("STEPS", nullptr) : nullptr;
        return pSteps != nullptr;
    }
    // The reference written as PATH is the music's name. A whole tempo is written without
    // decimals, 126 as "126", any other with two, 126.5 as "126.50".
    bool Record(const std::string& sTitle, const std::string& sArtist, const std::string& sReference,
                const std::string& sSeed, float fTempo)
    {
        XMLNode* pSong = oDocument.RootElement()->AppendChild("SONG", nullptr);
        XMLNode* p = pSong ? pSong->AppendChild("INFO", nullptr) : nullptr;
        return p && p->AppendAttr("TITLE", sTitle.c_str()) && p->AppendAttr("ARTIST", sArtist.c_str()) &&
               p->AppendAttr("PATH", sReference.c_str()) && p->AppendAttr("SEED", sSeed.c_str()) &&
               p->AppendAttr("BPM", Number(fTempo, fTempo == std::floor(fTempo) ? 0 : 2).c_str());
    }
};

// One element of the step container, by time.
struct Row
{
    // The unrounded time, used for sorting; what is written is the rounded text among the
    // attributes.
    double fTime;
    bool bBass;
    // Written in this order. The names are bare pointers, so they must be literals or outlive the
    // row.
    std::vector<std::pair<const char*, std::string>> aAttributes;
};

bool AppendRows(std::vector<Row>& aRows, XMLNode& oSteps)
{
    // At equal times a BASS goes before a STEP. Exact comparison works because both times come
    // from the same product of sixteenth number and length. The caller's own list is left sorted.
    std::stable_sort(aRows.begin(), aRows.end(),
                     [](const Row& a, const Row& b)
                     { return a.fTime < b.fTime || (a.fTime == b.fTime && a.bBass && !b.bBass); });
    for (const Row& r : aRows)
    {
        XMLNode* p = oSteps.AppendChild(r.bBass ? "BASS" : "STEP", nullptr);
        if (!p) return false;
        for (const auto& a : r.aAttributes)
            if (!p->AppendAttr(a.first, a.second.c_str())) return false;
    }
    return true;
}

bool Save(const XMLObject& o, const std::string& sPath)
{
    return o.DumpToFile(sPath.c_str()) || Problem("cannot write '" + sPath + "'");
}

// Kicks are the bass hits.
std::vector<Row> BassRows(const QelMedia::SongTimeline& t, std::set<long>* pTenths)
{
    // The timeline holds one set of part bits for each sixteenth of the song, so index times
    // length gives the time. pTenths, when given, collects the tenths the kicks occupy, taken from
    // the same text that is written.
    std::vector<Row> a;
    for (uint64_t k = 0; k < t.aOnsets.size(); k++)
    {
        if (!(t.aOnsets[k] & QelMedia::kPartKick)) continue;
        const std::string s = Number(k * t.fSixteenth, 3);
        a.push_back({k * t.fSixteenth, true, {{"TIME", s}}});
        if (pTenths) pTenths->insert(Tenth(s));
    }
    return a;
}

// The song-mode steps: the score's steps shared out by the sections'
// densities, never more than a section's candidates hold.
bool SongModeDocument(const BuiltInSong& oRow, const SongEntry& oSong, const std::string& sPath)
{
    const double fScore = strtod(oRow.pScore, nullptr);
    const size_t iSteps = (size_t)std::llround(fScore / kPointsPerStep);
    // A score of 249000 rounds to 125 steps, which would be worth 250000, so it is refused; so is
    // a score that comes to no steps at all.
    if (iSteps == 0 || iSteps * kPointsPerStep != (size_t)std::llround(fScore))
        return Problem(std::string("the score of '") + oRow.pFile + "' is not a whole number of steps");
    const QelMedia::SongTimeline t = QelMedia::ComposeSong(oSong.oRecipe);
    std::set<long> aBassTenths;
    std::vector<Row> aRows = BassRows(t, &aBassTenths);

    // Sixteenths where the tempo leaves them a tenth apart, else eighths.
    const uint64_t iGrid = t.fSixteenth >= 0.105 ? 1 : 2;
    const size_t iSections = oSong.aPlans.size();
    std::vector<std::vector<uint64_t>> aStrong(iSections), aWeak(iSections);
    for (uint64_t k = 0; k < t.aOnsets.size(); k += iGrid)
    {
        const uint32_t iOnsets = t.aOnsets[k];
        // Silent sixteenths and those on a kick hold no step.
        if (!iOnsets || (iOnsets & QelMedia::kPartKick)) continue;
        // At fast tempos a kick between two eighths can fall in the same tenth as one of them: at
        // 240 beats a minute sixteenth 2 is at 0.125 s and sixteenth 3 at 0.1875 s, both in tenth
        // 1.
        if (aBassTenths.count(Tenth(Number(k * t.fSixteenth, 3)))) continue;
        // Arpeggio and pad alone are heard less than a note of the lead, a
        // snare or a hat.
        const bool bStrong = iOnsets & (QelMedia::kPartLead | QelMedia::kPartSnare | QelMedia::kPartHat);
        (bStrong ? aStrong : aWeak)[t.aSections[k]].push_back(k);
    }
    // Highest averages: each step goes where the density is least served.
    std::vector<size_t> aShare(iSections, 0);
    // A section's claim is density times bars, divided by its steps so far plus one. With claims
    // of 16 and 8, the first step goes to the first section, the second is a tie at 8 that the
    // earlier section wins, and the third goes to the other, 8 against 5.3: two to one, as the
    // claims ask.
    for (size_t n = 0; n < iSteps; n++)
    {
        int iBest = -1;
        double fBest = 0.0;
        for (size_t s = 0; s < iSections; s++)
        {
            // A full section drops out, and the steps it would have had go to the others. This
            // also keeps the count within what Pick can deliver.
            if (aShare[s] >= aStrong[s].size() + aWeak[s].size()) continue;
            const double f = oSong.aPlans[s].fSongMode * oSong.oRecipe.aSections[s].iBars / (aShare[s] + 1.0);
            // A section of density 0 never exceeds the starting 0 and so gets no step. If every
            // section is full or of density 0, iBest stays -1 and the document fails.
            if (f > fBest)
            {
                fBest = f;
                iBest = (int)s;
            }
        }
        if (iBest < 0)
            return Problem("the music '" + oSong.sName + "' has too few places for the steps of '" +
                           oRow.pFile + "'");
        aShare[(size_t)iBest]++;
    }

    Random oRandom(SeedOf(oRow.pFile));
    for (size_t s = 0; s < iSections; s++)
    {
        const SectionPlan& p = oSong.aPlans[s];
        for (uint64_t k : Pick(aStrong[s], aWeak[s], aShare[s]))
        {
            // Unit gives 0 to just under 1, which becomes -1 to 1 and then at most 0.05 either
            // way.
            const float fSpeed = p.fSpeed + 0.05f * (oRandom.Unit() * 2.0f - 1.0f);
            // A word that stands twice is drawn twice as often: BLUE makes up about half of the
            // busy steps, YELLOW half of the loud ones.
            static const std::vector<std::string> aQuiet = {"BLUE"}, aBusy = {"BLUE", "RED", "BLUE", "GREEN"},
                                                  aLoud = {"RED", "GREEN", "YELLOW", "YELLOW"};
            const float fEnergy = oSong.oRecipe.aSections[s].fEnergy;
            const std::vector<std::string>& aColours =
                !p.aColours.empty() ? p.aColours
                                    : (fEnergy < 0.4f ? aQuiet : (fEnergy < 0.7f ? aBusy : aLoud));
            aRows.push_back({k * t.fSixteenth,
                             false,
                             {{"TIME", Number(k * t.fSixteenth, 3)},
                              {"SPEED", Number(fSpeed, 2)},
                              {"COLOR", aColours[oRandom.Next() % aColours.size()]}}});
        }
    }
    AnalysisDocument o;
    // Falls between 100000000 and 999999999, so it always has nine digits. It depends only on the
    // two names and stays the same from run to run.
    const std::string sSeed = std::to_string(100000000u + SeedOf(oSong.sName + oRow.pFile) % 900000000u);
    if (!o.Begin() || !AppendRows(aRows, *o.pSteps) ||
        !o.Record(oRow.pTitle, oRow.pArtist, oSong.sName, sSeed, oSong.oRecipe.fTempo))
        return Problem(std::string("cannot make the analysis '") + oRow.pFile + "'");
    return Save(o.oDocument, sPath);
}

// A Classic stage: each section's steps per bar on the beats and eighths
// that sound, diamonds in strings that drift round the tube, walls on beats
// at least a bar apart, now and then a red star anywhere; a last red star
// where the music loops, so that the stage's clock turns with it.
bool ClassicDocument(const StageEntry& e, const SongEntry& oSong, const BuiltInSong& oRow,
                     const std::string& sPath)
{
    // Composing gives the timeline without rendering samples, so stages are laid out from the same
    // recipe the music is made from.
    const QelMedia::SongTimeline t = QelMedia::ComposeSong(oSong.oRecipe);
    std::vector<Row> aRows = BassRows(t, nullptr);
    const size_t iSections = oSong.aPlans.size();
    std::vector<std::vector<uint64_t>> aBeats(iSections), aEighths(iSections);
    // Every second sixteenth is an eighth, every fourth a beat. Any part that sounds makes a place
    // here, kicks included, unlike in the song-mode steps.
    for (uint64_t k = 0; k < t.aOnsets.size(); k += 2)
        if (t.aOnsets[k]) (k % 4 == 0 ? aBeats : aEighths)[t.aSections[k]].push_back(k);

    Random oRandom(SeedOf(e.sFile));
    std::set<int> aModels;
    // Lanes lie 15 degrees apart, from 0 to 345. The first drift is one lane a step.
    int iLane = oRandom.Range(0, 23) * 15, iDrift = 15;
    // Far enough back for the very first beat to hold a wall.
    int64_t iLastWall = -1000;
    size_t iSteps = 0;
    double fFirst = -1.0;
    for (size_t s = 0; s < iSections; s++)
    {
        const SectionPlan& p = oSong.aPlans[s];
        const QelMedia::SongSection& oSection = oSong.oRecipe.aSections[s];
        // 1.5 steps a bar over 8 bars make 12 steps.
        const size_t n = (size_t)std::lround(p.fClassic * oSection.iBars);
        if (n > aBeats[s].size() + aEighths[s].size())
            return Problem("the music '" + oSong.sName + "' has too few places for the steps of '" + e.sFile +
                           "'");
        for (uint64_t k : Pick(aBeats[s], aEighths[s], n))
        {
            int iModel = kDiamond, iRoll = 0, iSpread = 0;
            // Sixteen sixteenths, one bar, must lie between two walls. The chance is drawn last,
            // so a step that cannot be a wall uses up no random number here.
            if (k % 4 == 0 && (int64_t)k - iLastWall >= (int64_t)QelMedia::kSongSixteenthsPerBar &&
                oRandom.Unit() < p.fWalls)
            {
                iModel = kWall;
                iRoll = oRandom.Range(0, 23) * 15;
                // Grows with the energy in steps of 5, from 0 to 45: an energy of 0.3 gives 2.7,
                // rounded to 3, and so 15.
                iSpread = 5 * (int)std::lround(oSection.fEnergy * 9.0f);
                iLastWall = (int64_t)k;
            }
            else if (oRandom.Unit() < p.fStars)
            {
                iModel = kRedStar;
                iSpread = 180;
            }
            else
            {
                // About one diamond in four picks a new drift of -30, -15, 0, 15 or 30 degrees;
                // the others go on as before, which makes the strings.
                if (oRandom.Unit() < 0.25f) iDrift = 15 * oRandom.Range(-2, 2);
                // The remainder of a negative number is negative in C++, hence the added turn:
                // lane 15 with drift -30 gives -15, then 345.
                iLane = ((iLane + iDrift) % 360 + 360) % 360;
                iRoll = iLane;
                iSpread = oSection.fEnergy >= 0.7f ? 10 : 0;
            }
            aModels.insert(iModel);
            const double fTime = k * t.fSixteenth;
            // Times are never negative, so -1 marks that no step has been placed yet.
            if (fFirst < 0.0) fFirst = fTime;
            aRows.push_back({fTime,
                             false,
                             {{"TIME", Number(fTime, 3)},
                              {"MODEL", std::to_string(iModel)},
                              {"ROLL", std::to_string(iRoll)},
                              {"SPREAD", std::to_string(iSpread)}}});
            iSteps++;
        }
    }
    // Stands at the music's full length, after all the sections' steps, and is counted with them.
    // The steps and the last time a Stage declares must therefore include it.
    aRows.push_back({t.fSeconds,
                     false,
                     {{"TIME", Number(t.fSeconds, 3)},
                      {"MODEL", std::to_string(kRedStar)},
                      {"ROLL", "0"},
                      {"SPREAD", "180"}}});
    aModels.insert(kRedStar);
    iSteps++;
    // The closing star is always in the set, so what this really asks for is at least one diamond
    // and one wall among the steps.
    if (aModels.size() != 3)
        return Problem("the stage '" + e.sFile + "' lacks a red star, a diamond or a wall");
    // Half a thousandth is the rounding of times written with three decimals. A stage that differs
    // is not written, and the message gives the values the music really yields, ready to be
    // compared with the description.
    if (iSteps != e.iSteps || std::fabs(fFirst - e.fFirst) > 0.0005 ||
        std::fabs(t.fSeconds - e.fLast) > 0.0005)
        return Problem("the stage '" + e.sFile + "' has " + std::to_string(iSteps) + " steps from " +
                       Number(fFirst, 3) + " to " + Number(t.fSeconds, 3) + " s, not what it declares");
    AnalysisDocument o;
    if (!o.Begin() || !AppendRows(aRows, *o.pSteps) ||
        !o.Record(oRow.pTitle, oRow.pArtist, oSong.sName, e.sSeed, oSong.oRecipe.fTempo))
        return Problem("cannot make the analysis '" + e.sFile + "'");
    return Save(o.oDocument, sPath);
}

bool PatternsDocument(const SongDescription& d, const std::string& sPath)
{
    // Each pattern becomes an element numbered from 1 in the order of the description, with the
    // same number of steps for all, so moving a Pattern element changes its number.
    XMLObject o;
    XMLNode* pRoot = o.GetDocumentNode().AppendChild("SONGPATTERNS", nullptr);
    if (!pRoot) return false;
    for (size_t i = 0; i < d.aPatterns.size(); i++)
    {
        const PatternEntry& p = d.aPatterns[i];
        XMLNode* pPattern = pRoot->AppendChild(("PATTERN" + std::to_string(i + 1)).c_str(), nullptr);
        if (!pPattern) return false;
        for (uint32_t k = 0; k < d.iPatternSteps; k++)
        {
            float fRoll = -1.0f;
            // From 0 by 24 the rolls are 0, 24, 48 and so on; the sixteenth step reaches 360 and
            // is brought back to 0 below.
            if (p.sShape == "spiral")
                fRoll = p.fFrom + p.fStep * k;
            else if (p.sShape == "zigzag")
            {
                // A triangle wave of the width about the centre, moving by the step.
                const float fPeriod = 4.0f * p.fWidth;
                // With from 90, width 60 and step 20 the period is 240: x = 0 gives 30, x = 120
                // gives 150, and x = 240 starts again at 30. A width of 0 would make fmod divide
                // by zero, so x is then 0 and the roll stays at the centre.
                const float x = fPeriod > 0.0f ? std::fmod(p.fStep * k, fPeriod) : 0.0f;
                fRoll = p.fFrom + (x < 2.0f * p.fWidth ? x - p.fWidth : 3.0f * p.fWidth - x);
            }
            else if (p.sShape == "lanes")
                fRoll = p.aAt[k % p.aAt.size()];
            // Brings rolls into one turn, -30 becoming 330, and leaves alone the -1 that stands
            // for random.
            if (fRoll != -1.0f) fRoll = std::fmod(std::fmod(fRoll, 360.0f) + 360.0f, 360.0f);
            XMLNode* pStep = pPattern->AppendChild("STEP", nullptr);
            if (!pStep || !pStep->AppendAttr("ROLL", Number(fRoll, 0).c_str()) ||
                !pStep->AppendAttr("MODEL", std::to_string(p.aModels[k % p.aModels.size()]).c_str()))
                return false;
        }
    }
    return Save(o, sPath);
}

} // namespace

// The description's type is defined above and starts out unread, so until Read succeeds the
// writing methods do nothing and report success.
SongContent::SongContent() : pDescription(new SongDescription) {}

SongContent::~SongContent() {}

// One pass in the order of the file, stopping at the first problem, so a song has to stand before
// the songs like it and the stages that play it. It adds to the description without clearing it: a
// second call on the same object would find the first call's songs already there.
bool SongContent::Read(const std::string& sPath)
{
    XMLObject oFile;
    if (!oFile.CreateFromFile(sPath.c_str()) || oFile.HasError() || !oFile.RootElement() ||
        oFile.RootElement()->GetName() != "Songs")
        return Problem("cannot read the songs '" + sPath + "'");
    const XMLNode& oRoot = *oFile.RootElement();
    SongDescription& d = *pDescription;
    if (oRoot.Attribute("folder"))
    {
        if (!IsPlainName(oRoot.Attribute("folder"))) return Problem("the songs' folder must be a plain name");
        d.sFolder = oRoot.Attribute("folder");
    }
    if (!ReadUnsigned(oRoot, "rate", 8000, 48000, d.iRate) ||
        !ReadFloat(oRoot, "quality", -0.1f, 1.0f, d.fQuality))
        return false;
    for (uint32_t i = 0; i < oRoot.GetChildCount(); i++)
    {
        // Elements with other names are passed over without a message.
        const XMLNode& o = *oRoot.GetChild(i);
        if (o.GetName() == "Song")
        {
            SongEntry e;
            if (!ReadSong(o, d, e)) return false;
            d.aSongs.push_back(e);
        }
        else if (o.GetName() == "Stage")
        {
            StageEntry e;
            if (!ReadStage(o, d, e)) return false;
            d.aStages.push_back(e);
        }
        else if (o.GetName() == "Patterns")
        {
            if (!ReadPatterns(o, d)) return false;
        }
    }
    // Holds even for songs the description never mentions, as the list is built in. WriteDocuments
    // relies on it: it uses the result of Find for these musics without testing for null.
    for (const BuiltInSong& o : aBuiltInSongs)
    {
        if (!IsPlainName(o.pFile))
            return Problem(std::string("the song file '") + o.pFile + "' is no plain name");
        if (!d.Find(SceneOfLevel(o.iTargetLevel) + "_music0"))
            return Problem(std::string("the song '") + o.pTitle + "' plays the music " +
                           SceneOfLevel(o.iTargetLevel) + "_music0, which is not described");
    }
    // Last on purpose: after any problem above, the writers still see nothing to write.
    d.bRead = true;
    return true;
}

// False when nothing was read and also when the reading failed part way.
bool SongContent::IsDescribed() const
{
    return pDescription->bRead;
}

// Also true for songs marked as no music, since a sound of the pack may be rendered from them.
bool SongContent::HasSong(const std::string& sName) const
{
    return pDescription->Find(sName) != nullptr;
}

// Takes the rate from the caller, not from the description, and bypasses the cache. Only an
// unknown name is reported here; an empty rendering just gives false.
bool SongContent::Render(const std::string& sName, uint32_t iRate, QelMedia::Samples& aOut) const
{
    const SongEntry* p = pDescription->Find(sName);
    if (!p) return Problem("no song '" + sName + "'");
    aOut = QelMedia::RenderSong(p->oRecipe, iRate);
    return !aOut.empty();
}

// Works in two phases: threads fill aBytes and aEncoded, then, after all have joined, the calling
// thread alone saves the results through the engine's objects in the order of the description.
bool SongContent::WriteMusics(const std::string& sStaged) const
{
    const SongDescription& d = *pDescription;
    if (!d.bRead) return true;
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sStaged) / pFactory->GetResourceDirectory().GetBuffer() /
                               pFactory->GetDirectory(Resource::kTypeMusic).GetBuffer(),
                           oError);
    if (oError) return Problem("cannot create the musics' folder: " + oError.message());
    std::vector<const SongEntry*> aMusics;
    for (const SongEntry& o : d.aSongs)
        if (o.bMusic) aMusics.push_back(&o);
    // Composing and encoding take most of the tool's time: a few at once.
    std::vector<std::vector<uint8_t>> aBytes(aMusics.size());
    // Chars, not bools: vector of bool packs its values into shared words, and threads setting
    // neighbouring entries would overwrite each other's.
    std::vector<char> aEncoded(aMusics.size(), 0);
    const MusicCache oCache;
    // Hands each index to exactly one thread. As a thread touches only the entries of its own
    // index, and both lists keep their size, no lock is needed.
    std::atomic<size_t> iNext(0);
    auto Work = [&]()
    {
        for (size_t i = iNext++; i < aMusics.size(); i = iNext++)
        {
            const std::string sKey = RecipeKey(aMusics[i]->oRecipe, d.iRate, d.fQuality);
            if (oCache.Load(sKey, aBytes[i]))
            {
                aEncoded[i] = 1;
                continue;
            }
            const QelMedia::Samples a = QelMedia::RenderSong(aMusics[i]->oRecipe, d.iRate);
            // An empty rendering is not encoded. A failure is only noted here and reported after
            // the join, in the order of the songs.
            aEncoded[i] = !a.empty() && QelMedia::EncodeOggVorbis(a, d.iRate, d.fQuality, aBytes[i]);
            if (aEncoded[i]) oCache.Store(sKey, aBytes[i]);
        }
    };
    // Between one and three. hardware_concurrency may answer 0 when it does not know, which the
    // lower limit covers. The calling thread works too, so one thread fewer is started.
    const unsigned iThreads = std::max(1u, std::min(3u, std::thread::hardware_concurrency()));
    std::vector<std::thread> aThreads;
    for (unsigned i = 1; i < iThreads; i++) aThreads.emplace_back(Work);
    Work();
    // The lambda refers to this method's local variables, and the results are complete only once
    // every thread has ended.
    for (std::thread& o : aThreads) o.join();

    for (size_t i = 0; i < aMusics.size(); i++)
    {
        // The musics before the failed one have been written by then and stay in the folder.
        if (!aEncoded[i]) return Problem("cannot compose the music '" + aMusics[i]->sName + "'");
        SNDMusic* pMusic = nullptr;
        if (!SNDMusic::Create(&pMusic)) return false;
        pMusic->SetName(String(aMusics[i]->sName.c_str()));
        File oFile;
        bool bSaved = pMusic->OpenForSave(oFile, true);
        if (bSaved)
        {
            oFile.WriteBuffer(aBytes[i].data(), 1, (uint32)aBytes[i].size());
            bSaved = oFile.Close();
        }
        // Released before the result is looked at, so that the failing path lets go of it too.
        pMusic->Release();
        if (!bSaved) return Problem("cannot write the music '" + aMusics[i]->sName + "'");
    }
    return true;
}

bool SongContent::WriteDocuments(const std::string& sStaged, const std::string& sModelDocuments) const
{
    const SongDescription& d = *pDescription;
    if (!d.bRead) return true;
    std::error_code oError;
    const fs::path oFolder = fs::path(sStaged) / d.sFolder;
    fs::create_directories(oFolder, oError);
    if (!oError) fs::create_directories(sModelDocuments, oError);
    if (oError) return Problem("cannot create the documents' folders: " + oError.message());
    for (const StageEntry& e : d.aStages)
    {
        // The stage's title and artist come from the built-in song whose level leads to the same
        // music. If several do, the last in the list is taken.
        const BuiltInSong* pRow = nullptr;
        for (const BuiltInSong& o : aBuiltInSongs)
            if (SceneOfLevel(o.iTargetLevel) + "_music0" == e.sMusic) pRow = &o;
        if (!pRow) return Problem("the stage '" + e.sFile + "' plays a music that is no song of the list");
        // ReadStage made sure that the music is described, so Find cannot give null here.
        if (!ClassicDocument(e, *d.Find(e.sMusic), *pRow, (oFolder / e.sFile).string())) return false;
    }
    for (const BuiltInSong& o : aBuiltInSongs)
    {
        if (!SongModeDocument(o, *d.Find(SceneOfLevel(o.iTargetLevel) + "_music0"),
                              (oFolder / o.pFile).string()))
            return false;
    }
    // Without a Patterns element the file name is empty and there is nothing to write, which
    // counts as success.
    return d.sPatternsFile.empty() ||
           PatternsDocument(d, (fs::path(sModelDocuments) / d.sPatternsFile).string());
}

// Copies what WriteDocuments put under the staged folder, so it has to run after it with the same
// folder. The pattern file is not among the copies, and the target folder must already exist, as
// copy_file creates none.
bool SongContent::PlaceDocumentsBesidePack(const std::string& sStaged, const std::string& sPackFolder) const
{
    const SongDescription& d = *pDescription;
    if (!d.bRead) return true;
    std::vector<std::string> aFiles;
    for (const StageEntry& e : d.aStages) aFiles.push_back(e.sFile);
    for (const BuiltInSong& o : aBuiltInSongs) aFiles.push_back(o.pFile);
    for (const std::string& sFile : aFiles)
    {
        std::error_code oError;
        // Documents of an earlier run are replaced; without the option an existing file would be
        // an error.
        fs::copy_file(fs::path(sStaged) / d.sFolder / sFile, fs::path(sPackFolder) / sFile,
                      fs::copy_options::overwrite_existing, oError);
        if (oError) return Problem("cannot place '" + sFile + "' beside the pack: " + oError.message());
    }
    return true;
}
