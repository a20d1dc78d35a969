#!/bin/sh
# Serves the bundled sample site on 127.0.0.1 and mirrors it with arvenstow-cli.
echo "The crawl is not built yet: the demo will serve sample/site on 127.0.0.1 and mirror it with arvenstow-cli."
