#pragma once
// The pages the information window's links open. They are data supplied with
// the build and kept here, in one place; the program reads nothing of them from
// outside. The two that are not the store's are neutral placeholders until the
// translation team supplies its own addresses.
namespace qde::links {

// The game's page in the Steam store (application 792164, as in the uninstall key).
constexpr const wchar_t* kStorePage = L"https://store.steampowered.com/app/792164/";
// The game's page on its series' official web site.
constexpr const wchar_t* kSeriesPage = L"https://www.example.com/quill-dawn/embers/";
// The translator's page on the translation website, at its list of translations.
constexpr const wchar_t* kTranslatorPage = L"https://www.example.org/profil/tessar/#cestiny";
// That website's host name, the short display form of its address.
constexpr const wchar_t* kTranslationSiteHost = L"www.example.org";

}  // namespace qde::links
