// The search-mode menu and the entry of a file-name or key-word query.
#include "base/door.h"
#include "base/text_rules.h"
#include "fileops/dos_helpers.h"

namespace tarnwick {

// Each step here draws one screen, reads the caller's answer and returns the Step that comes next.
// The two query steps pass their result on in st.SearchText and st.FileNameMode before they return
// kRunSearch; an empty line goes back to the menu instead. The menu clears FileNameMode, and the
// key-word query relies on that, since it never sets the flag itself.
Door::Step Door::SearchModeMenu() {
  LookUpList();
  if (st.ListUnavailable) {
    ShowUnavailable();
    return Step::kReturnToBoardMenu;
  }
  ClearScreen();
  st.MatchFound = false;
  st.FileNameMode = false;
  st.AllowedKeys.clear();
  NewLine();
  UseCyan();
  st.OutText = " Select search mode:";
  SendLine();
  for (const char* choice :
       {"             [F]  - Search by File Name.", "             [K]  - Search by Key Word.",
        "             [M]  - Tarnwick MAIN MENU"}) {
    NewLine();
    UseYellow();
    st.OutText = choice;
    SendLine();
  }
  NewLine();
  UseCyan();
  st.OutText = " Your choice: ";
  SendText();
  st.AllowedKeys = "FKM";
  ReadKey();
  if (st.KeyIn == "F") return Step::kFileNameQuery;
  if (st.KeyIn == "K") return Step::kKeyWordQuery;
  // M ends here, and so does any other value of KeyIn.
  return Step::kReturnToBoardMenu;
}

Door::Step Door::FileNameQuery() {
  NewLine();
  NewLine();
  for (const char* text : {" Use this function as a STRING search ... enter just the letters",
                           " or the numbers you want to match in the listing.  Note that ALL",
                           " file extensions will MATCH in the search routine, in case the",
                           " file you want is compressed by an alternate archiving program."}) {
    st.OutText = text;
    UseYellow();
    SendLine();
  }
  NewLine();
  NewLine();
  st.OutText = " Press [enter] for previous menu, or ";
  UseYellow();
  SendLine();
  st.OutText = " enter the PARTIAL FILENAME to search for: ";
  UseYellow();
  SendText();

  ReadLine();
  if (st.LineIn.empty()) return Step::kSearchModeMenu;
  std::string query = st.LineIn;
  UpcaseInPlace(query);
  st.SearchText = TrimBlanks(query);

  // Returning the same step asks again. The message shows SearchText as already cut: "?*" is
  // reported as "?".
  auto reject = [this](const char* message) {
    st.OutText = message + st.SearchText;
    UseRed();
    SendLine();
    return Step::kFileNameQuery;
  };
  // A wildcard or a point ends the fixed part of the name: cut there, or reject a query that
  // has no fixed part at all.
  for (char cut : {'*', '?', '.'}) {
    // The earliest of the three characters decides, whatever the loop order: "AB?C*.ZIP" becomes
    // "AB?C", then "AB".
    const size_t at = st.SearchText.find(cut);
    if (at == 0) return reject("Not VALID: ");
    if (at != std::string::npos) st.SearchText.resize(at);
  }
  // Tested after the cut, so "AB* C" passes as "AB", while "AB .ZIP" leaves "AB " and is rejected
  // for its blank.
  if (st.SearchText.find(' ') != std::string::npos) return reject("NOT VALID: ");
  if (st.SearchText.find('\\') != std::string::npos) return reject("NOT VALID: ");
  st.FileNameMode = true;
  return Step::kRunSearch;
}

Door::Step Door::KeyWordQuery() {
  ClearScreen();
  NewLine();
  NewLine();
  st.OutText = " Press [enter] for previous menu, or";
  UseYellow();
  SendLine();
  st.OutText = " Enter Key Word to search for: ";
  UseYellow();
  SendText();
  ReadLine();
  UpcaseInPlace(st.LineIn);
  if (st.LineIn.empty()) return Step::kSearchModeMenu;
  // Unlike a file name, a key word is neither trimmed nor cut: blanks, points and wildcards stay
  // in the text.
  st.SearchText = st.LineIn;
  return Step::kRunSearch;
}

}  // namespace tarnwick
