// drx74-doc: writes the man page (drx74.1) or the bash completion of drx74
// from the command table, at build time.
//
//   drx74-doc man    the man page, roff, on standard output
//   drx74-doc bash   the bash completion script, on standard output
#include <cstdio>
#include <string>
#include <string_view>

#include "command_table.h"

namespace host {
namespace {

// Text for roff: backslashes and hyphens escaped, no line that starts as
// a request.
std::string Roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// Paragraphs of a table text: prose as .PP, a paragraph of indented lines
// as it is written (.nf).
std::string RoffParagraphs(std::string_view text, bool first_is_pp = true) {
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view paragraph = text.substr(start, end - start);
    if (!first || first_is_pp) out += ".PP\n";
    if (paragraph.starts_with("  ")) {
      out += ".nf\n.RS 4\n";
      size_t line = 0;
      while (line < paragraph.size()) {
        size_t next = paragraph.find('\n', line);
        if (next == std::string_view::npos) next = paragraph.size();
        const std::string_view text = paragraph.substr(line, next - line);
        out += Roff(text.starts_with("  ") ? text.substr(2) : text) + "\n";
        line = next + 1;
      }
      out += ".RE\n.fi\n";
    } else {
      std::string prose(paragraph);
      for (char& c : prose) {
        if (c == '\n') c = ' ';
      }
      out += Roff(prose) + "\n";
    }
    first = false;
    start = end + 2;
  }
  return out;
}

std::string RoffOption(const OptionSpec& o) {
  std::string label;
  if (o.short_name != '\0') label += "\\fB\\-" + std::string(1, o.short_name) + "\\fR, ";
  label += "\\fB\\-\\-" + Roff(o.name) + "\\fR";
  if (o.takes_value()) label += " \\fI" + Roff(o.value) + "\\fR";
  // An option that a variable can stand for is only required without it.
  std::string required;
  if (o.required) {
    required = o.env.empty() ? " (required)"
                             : " (required unless " + Roff(o.env) + " is set)";
  }
  return ".TP\n" + label + "\n" + Roff(o.help) + required + "\n";
}

void Man() {
  std::string out;
  out += ".\\\" Made by drx74-doc from the command table of drx74; do not edit.\n";
  out += ".TH DRX74 1 \"\" \"drx74 " + Roff(CommandVersion()) + "\" \"User Commands\"\n";
  out += ".SH NAME\ndrx74 \\- " + Roff(CommandPurpose()) + "\n";
  out += ".SH SYNOPSIS\n";
  for (const CommandSpec& c : Commands()) {
    out += ".B drx74 " + Roff(c.name) + "\n.RI [ OPTIONS ]\n.br\n";
  }
  out += ".B drx74 help\n.RI [ COMMAND ]\n.br\n.B drx74 \\-\\-version\n";
  out += ".SH DESCRIPTION\n" + RoffParagraphs(CommandOverview(), false);
  out += ".PP\nEvery command takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR and shows its own help; "
         "\\fBdrx74 help\\fR \\fICOMMAND\\fR does the same. \\fB\\-V\\fR, "
         "\\fB\\-\\-version\\fR shows the versions of the command, of the payroll schema, "
         "of SQLite and of libpq.\n";
  out += ".SH COMMANDS\n";
  for (const CommandSpec& c : Commands()) {
    out += ".SS \"drx74 " + Roff(c.name) + "\"\n";
    // Filled as after "Usage: ", but the man page indents every line by 7
    // columns itself.
    std::string synopsis = Synopsis(c, 7);
    for (size_t at = synopsis.find("\n       "); at != std::string::npos;
         at = synopsis.find("\n       ", at + 1)) {
      synopsis.erase(at + 1, 7);
    }
    out += ".nf\n" + Roff(synopsis) + "\n.fi\n";
    out += RoffParagraphs(c.description);
    out += ".PP\nOptions:\n.RS 4\n";
    for (const OptionSpec& o : c.options) out += RoffOption(o);
    out += ".RE\n";
    if (!c.exit_status.empty()) {
      out += ".PP\nExit status: " + Roff(c.exit_status) + "\n";
    }
  }
  for (const TopicSpec& t : Topics()) {
    out += ".SH \"" + Roff(t.title) + "\"\n" + RoffParagraphs(t.text, false);
  }
  out += ".SH \"SEE ALSO\"\n.BR psql (1),\n.BR sqlite3 (1)\n";
  std::fputs(out.c_str(), stdout);
}

// One completion function: the command names at the first word; after a
// command, its options; after an option with a value, what the value's
// placeholder says (files for FILE, folders for DIR, the words of "a|b").
void Bash() {
  std::string names;
  for (const CommandSpec& c : Commands()) names += std::string(c.name) + " ";
  std::string out =
      "# bash completion of drx74. Made by drx74-doc from the command table of drx74; do not "
      "edit.\n"
      "_drx74() {\n"
      "  local cur prev\n"
      "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W \"" + names + "help --help --version\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  local options=\"\"\n"
      "  case \"${COMP_WORDS[1]}\" in\n"
      "    help) [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"" + names +
      "\" -- \"$cur\")); return ;;\n";
  for (const CommandSpec& c : Commands()) {
    std::string options;
    std::string files, dirs, words;
    for (const OptionSpec& o : c.options) {
      const std::string name = "--" + std::string(o.name);
      options += name + " ";
      if (o.value == "FILE") files += (files.empty() ? "" : "|") + name;
      if (o.value == "DIR") dirs += (dirs.empty() ? "" : "|") + name;
      if (o.value.find('|') != std::string_view::npos) {
        std::string list(o.value);
        for (char& ch : list) {
          if (ch == '|') ch = ' ';
        }
        words += "        " + name + ") COMPREPLY=($(compgen -W \"" + list +
                 "\" -- \"$cur\")); return ;;\n";
      }
    }
    out += "    " + std::string(c.name) + ")\n      case \"$prev\" in\n";
    if (!files.empty()) out += "        " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    if (!dirs.empty()) out += "        " + dirs + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
    out += words;
    // Any other option with a value: nothing to offer for it.
    std::string valued;
    for (const OptionSpec& o : c.options) {
      if (o.takes_value() && o.value != "FILE" && o.value != "DIR" &&
          o.value.find('|') == std::string_view::npos) {
        valued += (valued.empty() ? "" : "|") + ("--" + std::string(o.name));
      }
    }
    if (!valued.empty()) out += "        " + valued + ") return ;;\n";
    out += "      esac\n      options=\"" + options + "--help\" ;;\n";
  }
  out +=
      "    *) return ;;\n"
      "  esac\n"
      "  COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "}\n"
      "complete -o filenames -F _drx74 drx74\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "man") {
    host::Man();
  } else if (what == "bash") {
    host::Bash();
  } else {
    std::fputs("usage: drx74-doc man|bash\n", stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
