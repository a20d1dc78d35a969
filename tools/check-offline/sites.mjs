// The sites the off-line check copies: documentation sets packaged by Debian that nobody on the
// project wrote, and the project's own fixture pages. `package` is what apt installs when missing.
import path from 'node:path';

const moved = [['/old/former.html', '/new/moved.html'], ['/old/deep/top.html', '/top.html']];

export function availableSites(repo) {
  return [
    {
      // Sphinx with a theme that loads web fonts (some by a versioned address) and images from
      // stylesheets; long pages of in-page anchors.
      name: 'gitpython', package: 'python-git-doc', root: '/usr/share/doc/python-git-doc/html', start: 'index.html',
      // search.html loads its index with Search.loadIndex("searchindex.js"), a name only a script
      // knows; a copy made from tags and stylesheets cannot have it.
      scriptOnly: ['searchindex.js'],
    },
    {
      // Sphinx with a theme whose stylesheet imports another; table-of-contents anchors.
      name: 'requests', package: 'python-requests-doc', root: '/usr/share/doc/python-requests-doc/html',
      start: 'index.html',
    },
    {
      // MkDocs output, 61 pages: pages at directory addresses (tutorial/x/), web fonts, images.
      name: 'typer', package: 'python-typer-doc', root: '/usr/share/doc/python-typer-doc/html', start: 'index.html',
    },
    {
      // srcset, picture, media tags, SVG images, @import, style blocks and attributes, queries, a page
      // reached first through a redirection and later by its own address.
      name: 'fixture', root: path.join(repo, 'tests/data/offline-site'), start: 'index.html', redirects: moved,
    },
    {
      // The same pages in the layout that keeps the site's directories.
      name: 'fixture-path', root: path.join(repo, 'tests/data/offline-site'), start: 'index.html', redirects: moved,
      mode: 'path',
    },
  ];
}
