// Downloads: every file a page downloads is saved in the user's Downloads folder, under a
// name that replaces nothing, and its end is announced by a notification.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "framework/app.hpp"

namespace solvane {

inline constexpr const char* kNomParDefaut = "telechargement";
inline constexpr const char* kTitreTermine = "Téléchargement terminé";
inline constexpr const char* kCorpsTermine = "Le fichier est dans votre dossier Téléchargements.";
inline constexpr const char* kTitreInterrompu = "Téléchargement interrompu";
inline constexpr const char* kCorpsInterrompu = "Le fichier n'a pas pu être enregistré.";

// The longest file name, in bytes, that the usual file systems accept.
inline constexpr std::size_t kLongueurMaxNom = 255;

// Whether something (file, folder, link, …) is at a path.
using Existe = std::function<bool(const std::filesystem::path&)>;

// Where a download is saved in `dossier`: the name is the last component of the web view's
// `proposition`, else the last segment of `url`'s path as written (still percent-encoded),
// else "telechargement". Characters that cannot stand in a name (separators, NUL, control
// characters) become "_", "." and ".." become "telechargement", and a name longer than
// `longueur_max` bytes is shortened, its extension kept. A name that `existe` says is taken
// is numbered "stem (2).ext", "stem (3).ext", … with no upper bound. Calls only `existe`.
std::filesystem::path choisir_destination(const std::filesystem::path& dossier,
                                          const std::filesystem::path& proposition, const framework::Url& url,
                                          const Existe& existe, std::size_t longueur_max = kLongueurMaxNom);

// The file system's answer: true when anything stands at the path, a symbolic link
// included, whether or not it leads anywhere; an error counts as absence (the download
// is then published there only if nothing is). Any thread.
bool existe_sur_le_disque(const std::filesystem::path& chemin);

// The download handler of every browsing window. When a download is requested it moves
// its destination into the Downloads folder under a free name (the web view's proposal
// stays when the folder is unknown); the framework asks again when that name was taken
// by the time the download ended. When it ends, it posts the notification of the
// outcome, which is dropped if it cannot be shown. Always answers true. Main thread;
// answers at once.
bool gerer_telechargement(framework::App& app, framework::DownloadRequest& demande);
bool gerer_telechargement(framework::App& app, const framework::DownloadFinished& fin);

}  // namespace solvane
