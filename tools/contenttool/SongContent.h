//------------------------------------------------------------------------------
// contenttool, songs: the game's musics, composed by code from a compact
// description (content/music/Songs.xml), and the documents written from the
// same composition, so that they fall on what is heard: the stages' and the
// built-in songs' analyses (pack entries under the description's folder, and
// files beside the pack, where the game fetches them) and
// the song-mode patterns (an AI model's initial document).
//------------------------------------------------------------------------------
#pragma once

#include "OggVorbisWriter.h"

#include <memory>
#include <string>

struct SongDescription;

class SongContent
{
public:
    SongContent();
    ~SongContent();

    // Reads a description; several add up. False, with the problem printed,
    // when it cannot be read or is not valid.
    bool Read(const std::string& sPath);
    // Whether a description was read: without one the pack has no songs.
    bool IsDescribed() const;
    // A song of the descriptions read, by name.
    bool HasSong(const std::string& sName) const;
    // A song's samples at the rate, for a sound resource (the HUD's music).
    bool Render(const std::string& sName, uint32_t iRate, QelMedia::Samples& aOut) const;

    // Every song that is a music, through the music resource's own save path
    // under the kernel's work path, the staged folder; nothing when no
    // description was read.
    bool WriteMusics(const std::string& sStaged) const;
    // The analyses into <staged>/<folder>/ and the model documents into the
    // given folder; nothing when no description was read.
    bool WriteDocuments(const std::string& sStaged, const std::string& sModelDocuments) const;
    // The analyses written into <staged>/<folder>/ also into the folder of
    // the pack, where the game fetches them as files; nothing when no
    // description was read.
    bool PlaceDocumentsBesidePack(const std::string& sStaged, const std::string& sPackFolder) const;

private:
    SongContent(const SongContent&) = delete;
    SongContent& operator=(const SongContent&) = delete;

    std::unique_ptr<SongDescription> pDescription;
};
