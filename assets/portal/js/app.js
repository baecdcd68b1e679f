// The portal's frame: the header with the signed-in clinician, the language and sign-out, and
// the pages by address (#/clients, #/client/<uid>, #/session/<owner>/<group>/<id>). Pages
// other than sign-in need a sign-in made in this page's lifetime.

import * as api from './api.js';
import { h } from './dom.js';
import { LANGUAGES, preferredLanguage, setLanguage, t } from './i18n.js';
import { clientPage, clientsPage, sessionPage, signInPage } from './pages.js';

const main = document.getElementById('main');
const who = document.getElementById('who');
const signOutButton = document.getElementById('sign-out');
const languageSelect = document.getElementById('language');
let clinicianName = '';

function translateFrame() {
  document.title = t('portal-title');
  for (const element of document.querySelectorAll('[data-i18n]')) element.textContent = t(element.dataset.i18n);
  signOutButton.textContent = t('logout-btn');
  languageSelect.setAttribute('aria-label', t('portal-language'));
  who.textContent = api.signedIn() ? (clinicianName || api.email()) : '';
  signOutButton.hidden = !api.signedIn();
}

function route() {
  translateFrame();
  const hash = decodeURI(location.hash || '');
  if (!api.signedIn()) {
    signInPage(main, {
      onSignedIn(name) {
        clinicianName = name;
        if (!hash.startsWith('#/') || hash === '#/') location.hash = '#/clients';
        else route();
      },
    });
    return;
  }
  const [path, query] = (location.hash || '').slice(2).split('?');
  const parts = path.split('/').map((part) => decodeURIComponent(part));
  const params = new URLSearchParams(query || '');
  if (parts[0] === 'client' && parts[1]) {
    clientPage(main, parts[1]);
  } else if (parts[0] === 'session' && parts.length === 4) {
    sessionPage(main, parts[1], parts[2], parts[3], params.get('client') || '');
  } else if (parts[0] === 'clients') {
    clientsPage(main);
  } else {
    location.hash = '#/clients';
  }
}

async function start() {
  for (const language of LANGUAGES) languageSelect.append(h('option', { value: language.code, lang: language.code }, language.name));
  const language = preferredLanguage();
  languageSelect.value = language;
  await setLanguage(language);
  languageSelect.addEventListener('change', async () => {
    await setLanguage(languageSelect.value);
    route();
  });
  signOutButton.addEventListener('click', async () => {
    await api.signOut();
    clinicianName = '';
    location.hash = '#/';
    route();
  });
  api.whenSignedOut(() => route());
  window.addEventListener('hashchange', route);
  route();
}

start();
