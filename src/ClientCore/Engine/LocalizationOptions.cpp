//------------------------------------------------------------------------------
// The client's built-in texts, one row per text and language.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/LocalizationOptions.h"

#include "EngineCore/Kernel/Localization.h"

namespace Torvane
{
namespace ClientCore
{

// Holds a constant table of texts, each row carrying a language number, a category, a reference
// and a translation, and copies it into a localization table supplied from outside.
// SetLocalization has to run first with a table, because BuildLocalization sends its rows to the
// table kept in this static pointer and does nothing while it is null. GetRowCount and GetRow give
// read access to the same rows without needing a table. GetTranslationFor stands apart from that
// path: it consults neither the rows nor the table and hands back the text it receives.
EngineCore::Localization* LocalizationOptions::pLocalization = nullptr;
// Set together with the table pointer in SetLocalization. It starts at 0, the number under which
// the rows below file the language descriptions rather than a language's own texts.
uint32 LocalizationOptions::iLanguage = 0;

namespace
{
// The about screen's addresses: each row's reference is its own text.
#define QEL_ABOUT_WEB "Web : https://www.torvane.example"
// Each of these two macros fills both the reference and the translation of its row, so the two
// strings cannot drift apart. Editing the text therefore changes the key as well, and any code
// asking for the row by its reference has to change with it. Macros ignore namespaces, which is
// why both are undefined after the table.
#define QEL_ABOUT_CONTACT "Contact : contact@torvane.example"

// Rows are grouped by language number: 0 holds the descriptions, 1 French, 2 English and 3 the
// fallback. The suffix of a description matches the language it describes, so "_1" gives "FR" and
// "_3" gives "Unknown". The reference is a key, not display text: "Quitter" yields "Quit" in
// language 2, and respelling a reference would give the table a different key. The same reference
// may occur under two categories, as "Options" does in language 3. Accented texts are narrow
// literals, so their bytes depend on the encoding this source is saved and compiled in.
const LocalizationOptions::Row aRows[] = {
    // Language descriptions.
    {0, "_Localization", "Short_Language_Description_1", "FR"},
    {0, "_Localization", "Short_Language_Description_2", "US"},
    {0, "_Localization", "Short_Language_Description_3", "Unknown"},
    {0, "_Localization", "Long_Language_Description_1", "Français"},
    {0, "_Localization", "Long_Language_Description_2", "English"},
    {0, "_Localization", "Long_Language_Description_3", "Unknown"},

    // French. "Clipbloard" is the reference the console asks for in French.
    {1, "Console", "Copy to Clipbloard", "Copier vers le presse-papier"},
    {1, "Console", "Hide", "Cacher"},
    {1, "MorvelLauncher", "Demo", "Applications"},
    {1, "MorvelLauncher", "Options", "Options"},
    {1, "MorvelLauncher", "Quitter", "Quitter"},
    {1, "MorvelLauncher", "Back", "Retour"},
    {1, "Menu_Options", "FullScreen", "Plein écran"},
    {1, "Menu_Options", "Mute", "Muet"},
    {1, "Menu_Options", "Music", "Musique"},
    {1, "Menu_Options", "Options...", "Options..."},
    {1, "Menu_Options", "About Braskholm...", "A propos de Velkor Player..."},
    {1, "ClientCore_Error", "Braskholm Engine Error", "Erreur Braskholm"},
    {1, "ClientCore_Error", "An application is already running",
     "Ce plugin est dejà en cours d'utilisation."},
    {1, "ClientCore_Error", "Unexpected Error occured",
     "Une erreur inattendue s'est produite. Si le problème persiste, contactez un responsable informatique."},
    {1, "ClientCore_Error", "Cannot authenticate to server",
     "Impossible de s'authentifier auprès du serveur"},
    {1, "ClientCore_Error", "Cannot create Graphics Device",
     "Votre matériel ne permet pas d'afficher des graphismes 3D en temps réel. Tentez de mettre à jour vos "
     "pilotes "
     "d'affichage."},
    {1, "ClientCore_Error", "Cannot load Application", "Impossible de charger l'application"},
    {1, "ClientCore_Error", "Cannot connect to proxy server", "Impossible de se connecter au serveur proxy"},
    {1, "ClientCore_Error", "Need Authentification for Proxy Connection",
     "Le serveur proxy requiert une authentification"},
    {1, "ClientCore_Error", "Proxy Connection Denied", "Connexion au serveur proxy refusée"},
    {1, "ClientCore_Error", "Unable to connect to", "Impossible de se connecter à"},
    {1, "ClientCore_Error", "No Application File specified",
     "Aucun fichier spécifié pour le chargement de l'application"},
    {1, "ClientCore_Error", "Local File doesn't exist", "Ce fichier local n'existe pas"},
    {1, "ClientCore_Error", "Cannot create connection", "Impossible de créer la connexion"},
    {1, "ClientCore_Error", "Distant File doesn't exist", "Ce fichier distant n'existe pas"},
    {1, "ClientCore_Error", "Malformed network configuration", "Fichier de configuration réseau corrompu"},
    {1, "ClientCore_Error", "server declaration missing", "Déclaration du serveur manquante"},
    {1, "ClientCore_Error", "server type missing", "Type du serveur manquant"},
    {1, "ClientCore_Error", "Server owner missing", "Utilisateur du serveur manquant"},
    {1, "ClientCore_Error", "Server address missing", "Adresse du serveur manquant"},
    {1, "ClientCore_Error", "User declaration missing", "Déclaration des utilisateurs manquante"},
    {1, "ClientCore_Error", "User id missing", "Identification d'utilisateurs manquante"},
    {1, "ClientCore_Error", "User connection missing", "Connexion d'utilisateur manquante"},
    {1, "ClientCore_Error", "No Information Server set", "Information sur le serveur manquante"},
    {1, "ClientCore_Error", "No connection set for user", "Aucune connexion établie pour l'utilisateur"},
    {1, "ClientCore_Error", "Application CRC Failed", "Vérification CRC de l'application a echouée"},
    {1, "ClientCore_Error", "Unable to load data file", "Impossible de charger le fichier"},
    {1, "ClientCore_Error", "Disconnect by server", "La connexion au serveur a été arrétée"},
    {1, "ClientCore_Error", "Disconnect from server", "La connexion au serveur a été perdue"},
    {1, "ClientCore_Error", "Cannot connect to server", "Impossible de se connecter au serveur"},
    {1, "ClientCore_Message", "Some changes will be effective at next use of this plugin",
     "Certains changements ne seront effectifs qu'au prochain démarrage du plugin."},

#define QEL_ENGLISH_ROWS(L)                                                                                  \
    {L, "Console", "Hide", "Hide"}, {L, "MorvelLauncher", "Demo", "Applications"},                           \
        {L, "MorvelLauncher", "Options", "Options"}, {L, "MorvelLauncher", "Quitter", "Quit"},               \
        {L, "MorvelLauncher", "Back", "Back"}, {L, "Menu_Options", "FullScreen", "FullScreen"},              \
        {L, "Menu_Options", "Music", "Music"}, {L, "Menu_Options", "Options...", "Options..."},              \
        {L, "ClientCore_Error", "Braskholm Engine Error", "Braskholm Engine Error"},                         \
        {L, "ClientCore_Error", "An application is already running", "An application is already running"},   \
        {L, "ClientCore_Error", "Unexpected Error occured",                                                  \
         "An unexpected error occured. if the problem persists, contact your system administrator."},        \
        {L, "ClientCore_Error", "Cannot authenticate to server", "Cannot authenticate to server"},           \
        {L, "ClientCore_Error", "Cannot create Graphics Device",                                             \
         "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D "        \
         "graphics."},                                                                                       \
        {L, "ClientCore_Error", "Cannot load Application", "Cannot load Application"},                       \
        {L, "ClientCore_Error", "Cannot connect to proxy server", "Cannot connect to proxy server"},         \
        {L, "ClientCore_Error", "Need Authentification for Proxy Connection",                                \
         "Need Authentification for Proxy Connection"},                                                      \
        {L, "ClientCore_Error", "Proxy Connection Denied", "Proxy Connection Denied"},                       \
        {L, "ClientCore_Error", "Unable to connect to", "Unable to connect to"},                             \
        {L, "ClientCore_Error", "No Application File specified", "No Application File specified"},           \
        {L, "ClientCore_Error", "Local File doesn't exist", "Local File doesn't exist"},                     \
        {L, "ClientCore_Error", "Cannot create connection", "Cannot create connection"},                     \
        {L, "ClientCore_Error", "Distant File doesn't exist", "Distant File doesn't exist"},                 \
        {L, "ClientCore_Error", "Malformed network configuration", "Malformed network configuration"},       \
        {L, "ClientCore_Error", "server declaration missing", "Server declaration missing"},                 \
        {L, "ClientCore_Error", "server type missing", "Server type missing"},                               \
        {L, "ClientCore_Error", "Server owner missing", "Server owner missing"},                             \
        {L, "ClientCore_Error", "Server address missing", "Server address missing"},                         \
        {L, "ClientCore_Error", "User declaration missing", "User declaration missing"},                     \
        {L, "ClientCore_Error", "User id missing", "User id missing"},                                       \
        {L, "ClientCore_Error", "User connection missing", "User connection missing"},                       \
        {L, "ClientCore_Error", "No Information Server set", "No Information Server set"},                   \
        {L, "ClientCore_Error", "No connection set for user", "No connection set for user"},                 \
        {L, "ClientCore_Error", "Application CRC Failed", "Application CRC Failed"},                         \
        {L, "ClientCore_Error", "Unable to load data file", "Unable to load data file"},                     \
        {L, "ClientCore_Error", "Disconnect by server", "Disconnect by server"},                             \
        {L, "ClientCore_Error", "Disconnect from server", "Disconnect from server"},                         \
        {L, "ClientCore_Error", "Cannot connect to server", "Cannot connect to server"},                     \
        {L, "ClientCore_Message", "Some changes will be effective at next use of this plugin",               \
         "Some changes will be effective at next use of this plugin"},                                       \
        {L, "Console", "Copy to Clipboard", "Copy to Clipboard"}, {L, "About", "Version", "ver. 2.1.9.4"},   \
        {L, "About", QEL_ABOUT_WEB, QEL_ABOUT_WEB},                                                          \
    {                                                                                                        \
        L, "About", QEL_ABOUT_CONTACT, QEL_ABOUT_CONTACT                                                     \
    }

    // English: the rows above in English, the mute and about entries.
    QEL_ENGLISH_ROWS(2),
    {2, "Menu_Options", "Mute", "Mute"},
    {2, "Menu_Options", "About Braskholm...", "About Velkor Player..."},

    // The fallback language: the English rows, no mute entry, its own about
    // entry and the rows of the options screen.
    QEL_ENGLISH_ROWS(3),
    {3, "Menu_Options", "About Braskholm...", "About  Velkor Player..."},
    {3, "Menu_Options", "Sound Effect", "Sound Effect"},
    {3, "Menu_Options", "Send Log", "Send Log"},
    {3, "Menu_Options", "Show Log", "Show Log"},
    {3, "Menu_Options", "Video", "Video"},
    {3, "Menu_Options", "Sound", "Sound"},
    {3, "Menu_Options", "Tools", "Tools"},
    {3, "Menu_Options", "Options", "Velkor Web Player Options"},
    {3, "Menu_Options", "Online support", "Online support"},
    {3, "Menu_Options", "Ok", "Ok"},
    {3, "Menu_Options", "Cancel", "Cancel"},

#undef QEL_ENGLISH_ROWS
};

#undef QEL_ABOUT_WEB
#undef QEL_ABOUT_CONTACT
} // namespace

// Only records its two arguments; no row is written until BuildLocalization is called. The table
// is neither copied nor deleted here, so it must stay alive for as long as BuildLocalization may
// still use it. Passing null is accepted and turns later builds into no-ops.
void LocalizationOptions::SetLocalization(EngineCore::Localization* pTable, uint32 iLanguageNumber)
{
    // Replacing the pointer leaves the previous table untouched: rows already written there stay,
    // and the new table receives none until the next build.
    pLocalization = pTable;
    // Stored without a range check against the numbers 0 to 3 used by the rows. The value does not
    // restrict what BuildLocalization writes.
    iLanguage = iLanguageNumber;
}

// The array is visible only inside this source file, so code elsewhere needs this count as the
// upper bound when it walks the rows with GetRow.
uint32 LocalizationOptions::GetRowCount()
{
    // The compiler works out the count from the array itself, so adding or removing a row needs no
    // other edit. With 6 description rows, 41 French, 44 English and 53 fallback rows it gives
    // 144. This works only while aRows is a true array; on a pointer the division would give a
    // wrong number.
    return (uint32)(sizeof(aRows) / sizeof(aRows[0]));
}

// The returned reference points into the constant array, so it stays valid for the whole run and
// the caller has nothing to release.
const LocalizationOptions::Row& LocalizationOptions::GetRow(uint32 iIndex)
{
    // The index is not checked: it must be below GetRowCount(), which with 144 rows means 0 to
    // 143.
    return aRows[iIndex];
}

// Writes the rows of all the language numbers in one pass, whichever language was set. Calling it
// again sends the same rows again, and after a change of table it must be called once more to fill
// the new one.
void LocalizationOptions::BuildLocalization()
{
    // Without a table the function returns silently, so a caller that builds before
    // SetLocalization gets no sign that nothing was written.
    if (!pLocalization) return;
    // The language comes from the row, not from the static member of the same name. The row {1,
    // "Console", "Hide", "Cacher"} is thus sent as language 1, category "Console", reference
    // "Hide" and translation "Cacher". Rows go out in array order, and the String temporaries
    // built from the literals live only until each call ends.
    for (const Row& oRow : aRows)
        pLocalization->SetTranslationFor(oRow.iLanguage, String(oRow.pCategory), String(oRow.pReference),
                                         String(oRow.pTranslation));
}

// The category parameter is unnamed because the result does not depend on it. Nothing here touches
// the static members, so the call works before SetLocalization and with a null table.
String LocalizationOptions::GetTranslationFor(const String&, const String& sText)
{
    // Returns a copy, independent of the caller's string. For category "MorvelLauncher" and text
    // "Quitter" the result is "Quitter" in any language, and an empty text comes back empty.
    return sText;
}

} // namespace ClientCore
} // namespace Torvane
