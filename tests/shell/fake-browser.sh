#!/bin/sh
# A browser that signs the user in at once: it checks the authorization page it is sent to and
# follows the service's redirect the way a real browser does, by asking the desktop to open it.
url=$1
printf '%s\n' "$url" >> "$HOME/browser.log"
case "$url" in
  'https://slack.com/oauth/v2/authorize?'*) ;;
  *) echo "unexpected page" >> "$HOME/browser.log"; exit 1 ;;
esac
items=$(printf '%s' "${url#*\?}" | tr '&' '\n')
for required in user_scope=search%3Aread client_id=123.456 response_type=code code_challenge_method=S256 \
    redirect_uri=tallyday%3A%2F%2Fslack; do
  printf '%s\n' "$items" | grep -qx "$required" || { echo "missing $required" >> "$HOME/browser.log"; exit 1; }
done
state=$(printf '%s\n' "$items" | sed -n 's/^state=//p')
exec xdg-open "tallyday://slack?code=fake-code&state=$state"
