#!/usr/bin/env bash
# Regenerates the panel images in resources/images/ and docs/contact-sheet.png from tools/art/,
# then checks them. Needs Debian's python3-pil, python3-numpy, python3-scipy and fonts-b612
# (all in scripts/install-deps.sh). Deterministic: the same sources give the same bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
/usr/bin/python3 "$root/tools/art/make_art.py" --out "$root/resources/images" \
    --sheet "$root/docs/contact-sheet.png" --jobs "${VK7R_ART_JOBS:-4}" "$@"
/usr/bin/python3 "$root/tools/art/check_art.py" "$root/resources/images"
