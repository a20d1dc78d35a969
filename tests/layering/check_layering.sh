#!/bin/sh
# Fails when a file under src/ includes a folder that the dependency order of docs/conventions.md
# does not let its own folder use. Usage: check_layering.sh SOURCE_ROOT
set -eu
root=${1:-.}
order=$(awk '/^```layering$/{on=1; next} /^```$/{on=0} on' "$root/docs/conventions.md")
[ -n "$order" ] || { echo "no layering table in docs/conventions.md"; exit 1; }

# The folders one folder may include: itself, its line, and recursively what those may include.
allowed() {
    printf '%s\n' "$order" | awk -v start="$1" '
        { sub(":", "", $1); uses[$1] = ""; for (i = 2; i <= NF; i++) uses[$1] = uses[$1] " " $i }
        END {
            todo[start] = 1; more = 1
            while (more) {
                more = 0
                for (f in todo) if (!(f in done)) {
                    done[f] = 1; more = 1; n = split(uses[f], next_, " ")
                    for (i = 1; i <= n; i++) todo[next_[i]] = 1
                }
            }
            for (f in done) printf "%s ", f
        }'
}

status=0
folders=$(printf '%s\n' "$order" | awk '{ sub(":", "", $1); print $1 }')
for folder in $folders; do
    [ -d "$root/src/$folder" ] || { echo "docs/conventions.md names src/$folder, which does not exist"; status=1; continue; }
    may=$(allowed "$folder")
    # Only this folder's own files: a room's subfolders are folders of their own.
    for file in $(find "$root/src/$folder" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp'); do
        for used in $(sed -n 's/^#include "\([a-z_]*\(\/[a-z_]*\)*\)\/[a-z_0-9]*\.h".*/\1/p' "$file" | sort -u); do
            # An include names the deepest known folder of its path: crawl/store, not crawl.
            case " $may " in *" $used "*) ;; *)
                echo "${file#$root/}: includes $used/, above or beside $folder in docs/conventions.md"
                status=1 ;;
            esac
        done
    done
done
# Every folder with sources is in the table, so none escapes the check.
for dir in $(find "$root/src" -name '*.cpp' -o -name '*.h' | xargs -n1 dirname | sort -u); do
    folder=${dir#$root/src/}
    case " $(echo $folders) " in *" $folder "*) ;; *)
        echo "src/$folder is not in the layering table"; status=1 ;;
    esac
done
[ $status = 0 ] && echo "layering: every include follows docs/conventions.md"
exit $status
