#!/usr/bin/env bash
# Pasting one long unwrapped line of Base64 into the Base64 tool's text box: the time from the
# paste to a page that answers again, for 2, 8 and 31 MB.
# usage: bench/base64_paste.sh [path/to/vorn_desktop]
exec "$(dirname "${BASH_SOURCE[0]}")/session.sh" base64_paste.mjs "$@"
