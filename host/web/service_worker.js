// Keeps the page's files in the browser, so that once opened the page
// starts with no network. The build writes the cache's name from a hash of
// the files and their list below it: a new build is a new worker, which
// fetches the new files and, once it holds them all, removes the old ones.
'use strict';

const BUILD = '@BUILD@';
const FILES = [@FILES@];
// Per folder, so that two copies of the page on one site keep their own.
const PREFIX = 'vorlisk2 ' + self.registration.scope + ' ';
const CACHE = PREFIX + BUILD;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    cache.addAll(FILES.map((f) => new Request(new URL(f, self.registration.scope), { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  // The folder itself is its index.html; a query (?no-sound) is the page's.
  const url = new URL(request.url);
  url.search = '';
  if (url.href === self.registration.scope) url.href += 'index.html';
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(url.href))
    .then((kept) => kept || fetch(request)));
});
