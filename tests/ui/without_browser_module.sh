#!/bin/sh
# Runs one function of the browser module test program from a copy of the program in a
# folder with no modules beside it, as on a machine where the module is missing.
#   without_browser_module.sh PROGRAM FUNCTION
set -eu
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/bin"
cp "$1" "$folder/bin/"
CELLSPOT_EXPECT_NO_BROWSER_MODULE=1 "$folder/bin/$(basename "$1")" "$2"
