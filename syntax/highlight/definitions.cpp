/*
 * Holds the known languages as compile-time data: one array of names per language, then one table
 * row that ties the array to a display name, a grammar scope and an optional first-line pattern.
 * Extensions, written without their dot, and whole file names share an array, with nothing to tell
 * them apart. The rows hold spans into the arrays rather than copies, so the arrays must have
 * static storage. A new language needs both an array and a row, and the row's place matters where
 * two rows claim one file.
 */
#include "syntax/highlight/definitions.hpp"

#include <array>

namespace syntax::highlight {

namespace {

using Names = std::string_view;

// clang-format off
constexpr Names kPlain[] = {"txt", "text"};
constexpr Names kActionScript[] = {"as"};
constexpr Names kBatch[] = {"bat", "cmd"};
constexpr Names kC[] = {"c"};
constexpr Names kCSharp[] = {"cs", "csx", "cake"};
// No list claims a plain h, so a header with that extension gets no row from this table by its
// name.
constexpr Names kCpp[] = {"cpp", "cc", "cp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "inl", "ipp", "ixx", "cppm", "tcc"};
constexpr Names kClojure[] = {"clj", "cljs", "cljc", "edn"};
// CMakeLists.txt also ends in txt, which the plain text row claims; the CMake row comes later in
// the table and so wins.
constexpr Names kCMake[] = {"CMakeLists.txt", "cmake"};
constexpr Names kCoffee[] = {"coffee", "cson"};
constexpr Names kCss[] = {"css"};
constexpr Names kDart[] = {"dart"};
// The row's pattern wants a space after the three dashes, so a first line of bare dashes, as YAML
// files often have, does not count as a diff.
constexpr Names kDiff[] = {"diff", "patch"};
constexpr Names kDocker[] = {"Dockerfile", "Containerfile", "dockerfile"};
constexpr Names kElm[] = {"elm"};
constexpr Names kErlang[] = {"erl", "hrl"};
constexpr Names kFSharp[] = {"fs", "fsi", "fsx"};
constexpr Names kGitCommit[] = {"COMMIT_EDITMSG", "MERGE_MSG", "TAG_EDITMSG"};
constexpr Names kGitRebase[] = {"git-rebase-todo"};
constexpr Names kGo[] = {"go"};
constexpr Names kGraphQL[] = {"graphql", "gql", "graphqls"};
// build.gradle falls here, but the last extension of build.gradle.kts is kts, which the Kotlin
// list claims.
constexpr Names kGroovy[] = {"groovy", "gvy", "gradle", "Jenkinsfile"};
constexpr Names kHaskell[] = {"hs", "lhs"};
constexpr Names kHtml[] = {"html", "htm", "xhtml", "shtml"};
// editorconfig, gitconfig and gitmodules stand without their leading dot, in the form of an
// extension: what follows the last dot of .gitconfig is gitconfig.
constexpr Names kIni[] = {"ini", "cfg", "conf", "properties", "editorconfig", "gitconfig", "gitmodules"};
constexpr Names kJava[] = {"java", "bsh"};
constexpr Names kJavaScript[] = {"js", "mjs", "cjs", "jsx"};
constexpr Names kJson[] = {"json", "jsonc", "geojson", "webmanifest", "code-workspace", ".babelrc", ".eslintrc"};
constexpr Names kJulia[] = {"jl"};
constexpr Names kKotlin[] = {"kt", "kts"};
constexpr Names kLatex[] = {"tex", "ltx", "sty", "cls"};
constexpr Names kLess[] = {"less"};
// The row's pattern takes lua and lua5.4 in a #! line but not luajit, since the j right after lua
// leaves no word boundary.
constexpr Names kLua[] = {"lua"};
constexpr Names kMake[] = {"Makefile", "makefile", "GNUmakefile", "mk", "mak", "make"};
constexpr Names kMarkdown[] = {"md", "markdown", "mdown", "mkd", "mkdn", "mdwn"};
constexpr Names kNix[] = {"nix"};
constexpr Names kObjC[] = {"m"};
constexpr Names kObjCpp[] = {"mm"};
constexpr Names kOCaml[] = {"ml", "mli"};
constexpr Names kPerl[] = {"pl", "pm", "pod", "t"};
constexpr Names kPhp[] = {"php", "phtml", "php3", "php4", "php5", "phps"};
constexpr Names kPowerShell[] = {"ps1", "psm1", "psd1"};
constexpr Names kProto[] = {"proto"};
constexpr Names kPython[] = {"py", "pyw", "pyi", "rpy", "cpy", "gyp", "SConstruct", "SConscript", "wscript"};
constexpr Names kR[] = {"R", "Rprofile"};
constexpr Names kRuby[] = {"rb", "rbx", "rake", "gemspec", "ru", "Rakefile", "Gemfile", "Guardfile", "Podfile"};
constexpr Names kRust[] = {"rs"};
constexpr Names kScala[] = {"scala", "sbt", "sc"};
constexpr Names kScss[] = {"scss"};
// The row's pattern wants a whole word: #!/bin/sh and #!/usr/bin/env bash match, while fish does
// not, because no word boundary comes before its sh. It also takes an Emacs mode line that names
// shell-script.
constexpr Names kShell[] = {"sh", "bash", "zsh", "ksh", "ash", ".bashrc", ".bash_profile", ".bash_login", ".profile",
                            ".zshrc", ".zprofile", "PKGBUILD"};
constexpr Names kSql[] = {"sql", "ddl", "dml"};
constexpr Names kSvelte[] = {"svelte"};
constexpr Names kSwift[] = {"swift"};
// The row's pattern takes ts-node in a #! line, and so does the JavaScript one, because the hyphen
// gives node a word boundary. The TypeScript row comes later, so it wins such a script.
constexpr Names kTypeScript[] = {"ts", "mts", "cts"};
constexpr Names kTsx[] = {"tsx"};
constexpr Names kVue[] = {"vue"};
constexpr Names kXml[] = {"xml", "xsd", "xslt", "xsl", "svg", "plist", "csproj", "vcxproj", "props", "targets", "xaml",
                          "resx", "rss", "atom", "wsdl"};
constexpr Names kZig[] = {"zig"};

// Order is part of the data: sorting or moving rows can change the answer for a file that two of
// them claim. Element type and count are deduced from the rows, so adding one needs no number
// changed. Backslashes are doubled once for C++ and again where the pattern wants a literal one,
// which is why the LaTeX row writes four to match one.
constexpr std::array kTable = {
    DefinitionEntry{"Plain Text", "", kPlain, ""},
    DefinitionEntry{"ActionScript", "source.actionscript.3", kActionScript, ""},
    DefinitionEntry{"Batch File", "source.batchfile", kBatch, "^@(?i:echo\\s+off)"},
    DefinitionEntry{"C", "source.c", kC, ""},
    DefinitionEntry{"C#", "source.cs", kCSharp, ""},
    DefinitionEntry{"C++", "source.cpp", kCpp, "-\\*-\\s*C\\+\\+\\s*-\\*-"},
    DefinitionEntry{"Clojure", "source.clojure", kClojure, "^#!.*\\b(clojure|bb)\\b"},
    DefinitionEntry{"CMake", "source.cmake", kCMake, ""},
    DefinitionEntry{"CoffeeScript", "source.coffee", kCoffee, "^#!.*\\bcoffee\\b"},
    DefinitionEntry{"CSS", "source.css", kCss, ""},
    DefinitionEntry{"Dart", "source.dart", kDart, ""},
    DefinitionEntry{"Diff", "source.diff", kDiff, "^(diff --git |--- |Index: )"},
    DefinitionEntry{"Dockerfile", "source.dockerfile", kDocker, ""},
    DefinitionEntry{"Elm", "source.elm", kElm, ""},
    DefinitionEntry{"Erlang", "source.erlang", kErlang, "^#!.*\\bescript\\b"},
    DefinitionEntry{"F#", "source.fsharp", kFSharp, ""},
    DefinitionEntry{"Git Commit Message", "text.git-commit", kGitCommit, ""},
    DefinitionEntry{"Git Rebase Todo", "text.git-rebase", kGitRebase, ""},
    DefinitionEntry{"Go", "source.go", kGo, ""},
    DefinitionEntry{"GraphQL", "source.graphql", kGraphQL, ""},
    DefinitionEntry{"Groovy", "source.groovy", kGroovy, "^#!.*\\bgroovy\\b"},
    DefinitionEntry{"Haskell", "source.haskell", kHaskell, "^#!.*\\b(runhaskell|stack)\\b"},
    DefinitionEntry{"HTML", "text.html.basic", kHtml, "^<!(?i:doctype)\\s+(?i:html)|^<(?i:html)\\b"},
    DefinitionEntry{"INI", "source.ini", kIni, ""},
    DefinitionEntry{"Java", "source.java", kJava, ""},
    DefinitionEntry{"JavaScript (Babel)", "source.js", kJavaScript, "^#!.*\\b(node|nodejs|deno|bun)\\b"},
    DefinitionEntry{"JSON", "source.json", kJson, ""},
    DefinitionEntry{"Julia", "source.julia", kJulia, "^#!.*\\bjulia\\b"},
    DefinitionEntry{"Kotlin", "source.kotlin", kKotlin, ""},
    DefinitionEntry{"LaTeX", "text.tex.latex", kLatex, "^\\\\documentclass"},
    DefinitionEntry{"Less", "source.css.less", kLess, ""},
    DefinitionEntry{"Lua", "source.lua", kLua, "^#!.*\\blua[0-9.]*\\b"},
    DefinitionEntry{"Makefile", "source.makefile", kMake, "^#!.*\\bmake\\b"},
    DefinitionEntry{"Markdown", "text.html.markdown", kMarkdown, ""},
    DefinitionEntry{"Nix", "source.nix", kNix, ""},
    DefinitionEntry{"Objective-C", "source.objc", kObjC, ""},
    DefinitionEntry{"Objective-C++", "source.objcpp", kObjCpp, ""},
    DefinitionEntry{"OCaml", "source.ocaml", kOCaml, "^#!.*\\bocaml\\b"},
    DefinitionEntry{"Perl", "source.perl", kPerl, "^#!.*\\bperl\\b"},
    DefinitionEntry{"PHP", "source.php", kPhp, "^<\\?php|^#!.*\\bphp\\b"},
    DefinitionEntry{"PowerShell", "source.powershell", kPowerShell, "^#!.*\\bpwsh\\b"},
    DefinitionEntry{"Protocol Buffer", "source.proto", kProto, ""},
    DefinitionEntry{"Python", "source.python", kPython, "^#!.*\\bpython[0-9.]*\\b"},
    DefinitionEntry{"R", "source.r", kR, "^#!.*\\bRscript\\b"},
    DefinitionEntry{"Ruby", "source.ruby", kRuby, "^#!.*\\bruby\\b"},
    DefinitionEntry{"Rust", "source.rust", kRust, ""},
    DefinitionEntry{"Scala", "source.scala", kScala, "^#!.*\\bscala\\b"},
    DefinitionEntry{"SCSS", "source.css.scss", kScss, ""},
    DefinitionEntry{"Bourne Again Shell (bash)", "source.shell", kShell,
                    "^#!.*\\b(bash|zsh|sh|ksh|dash|ash)\\b|^#\\s*-\\*-[^*]*shell-script[^*]*-\\*-"},
    DefinitionEntry{"SQL", "source.sql", kSql, ""},
    DefinitionEntry{"Svelte", "source.svelte", kSvelte, ""},
    DefinitionEntry{"Swift", "source.swift", kSwift, "^#!.*\\bswift\\b"},
    DefinitionEntry{"TypeScript", "source.ts", kTypeScript, "^#!.*\\b(ts-node|tsx)\\b"},
    DefinitionEntry{"TypeScriptReact", "source.tsx", kTsx, ""},
    DefinitionEntry{"Vue Component", "text.html.vue", kVue, ""},
    DefinitionEntry{"XML", "text.xml", kXml, "^<\\?xml "},
    DefinitionEntry{"Zig", "source.zig", kZig, ""},
};
// clang-format on

}  // namespace

// The span covers the static table itself in row order, so callers may keep it without copying.
std::span<const DefinitionEntry> definition_table() { return kTable; }

}  // namespace syntax::highlight
