/*
 * Saves the match picture and the share text as a numbered pair of files in a folder beside the
 * save store's file, and words the message that tells the player where they went. The optional
 * path that share() returns is what savedMessage() takes: a path selects the success wording, none
 * the failure wording. displayFolder() shapes a path for reading only; it puts invisible
 * characters in, so its result can't be used to open a folder.
 */
#include "match/ResultShare.h"

#include "app/App.h"
#include "app/LocalStore.h"
#include "app/Localizer.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vexlo {

std::string ResultShare::shareText() const
{
    if (_app.localizer.japanese())
        return std::string("\n\n#ヴェクスロ\n#Vexlo\n👉") + STORE_URL;
    return std::string("\n\n#Vexlo\n👉") + STORE_URL;
}

std::filesystem::path ResultShare::folder() const
{
    return _app.store->filePath().parent_path() / "shares";
}

std::string ResultShare::displayFolder(std::filesystem::path const& folder, std::string const& home)
{
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::string trimmedHome = home;
    while (trimmedHome.size() > 1 && trimmedHome.back() == '/')
        trimmedHome.pop_back();
    // The slash in the comparison keeps a sibling folder from matching: with home "/home/a",
    // "/home/a/data" becomes "~/data", but "/home/ab" stays as it is. A home of "/" or an empty
    // one is left out by the size test.
    if (trimmedHome.size() > 1 && (text == trimmedHome || text.rfind(trimmedHome + "/", 0) == 0))
        text = "~" + text.substr(trimmedHome.size());
    constexpr char const* BREAK = "\u200B"; // zero-width space: a line may end here
    constexpr char const* JOIN = "\u2060"; // word joiner: no line ends here
    std::string shown;
    // Going byte by byte is fine for UTF-8 names, since no byte of a multi-byte character equals
    // "/" or "-".
    for (char const c : text) {
        shown += c;
        if (c == '/')
            shown += BREAK;
        else if (c == '-')
            shown += JOIN; // a hyphen would otherwise end a line inside a folder's name
    }
    return shown;
}

std::string ResultShare::savedMessage(std::optional<std::filesystem::path> const& picture) const
{
    Localizer const& lang = _app.localizer;
    char const* home = std::getenv("HOME");
    std::string const homeFolder = home ? home : "";
    if (!picture) {
        return lang.text("画像とテキストを保存できませんでした。\nこのフォルダに書き込めるか確かめてください:\n",
                   "The picture and text could not be saved. Check that this folder can be written:\n")
            + displayFolder(folder(), homeFolder);
    }
    // Only the picture's path is passed in; the text's name follows from it because share() gives
    // both files the same stem.
    std::filesystem::path text = *picture;
    text.replace_extension(".txt");
    return lang.text("シェアする画像とテキストを\nこのフォルダに保存しました:\n",
               "The picture and text to share are saved in this folder:\n")
        + displayFolder(picture->parent_path(), homeFolder) + "\n(" + picture->filename().string() + ", "
        + text.filename().string() + ")";
}

std::optional<std::filesystem::path> ResultShare::share()
{
    std::filesystem::path const dir = folder();
    std::error_code error;
    // With the error code given, a folder that can't be made is reported here instead of thrown,
    // and one that already exists is no error.
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::nullopt;
    // A new pair of files per share, so that an earlier share is never overwritten.
    std::filesystem::path picture;
    std::filesystem::path text;
    // The count starts at 0 in a new object, so the loop climbs past files left by earlier runs. A
    // number is skipped if either file has it: with result-1.png and result-2.txt there, the next
    // pair is number 3.
    do {
        ++_count;
        picture = dir / ("result-" + std::to_string(_count) + ".png");
        text = dir / ("result-" + std::to_string(_count) + ".txt");
    } while (std::filesystem::exists(picture, error) || std::filesystem::exists(text, error));
    try {
        _app.writeScreenshot(picture.string());
    } catch (std::exception const&) {
        return std::nullopt;
    }
    std::ofstream out(text);
    out << shareText();
    // A file that couldn't be opened leaves the stream failed too, so this test covers that case
    // as well.
    if (!out)
        return std::nullopt;
    return picture;
}

} // namespace vexlo
