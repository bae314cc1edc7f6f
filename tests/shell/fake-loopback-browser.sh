#!/bin/sh
# A browser that signs the user in to Atlassian at once: it checks the authorization page it is
# sent to, asks for the favicon first as browsers do, and then follows the redirect to the loopback
# address that the page names.
url=$1
printf '%s\n' "$url" >> "$HOME/browser.log"
case "$url" in
  'https://auth.atlassian.com/authorize?'*) ;;
  *) echo "unexpected page" >> "$HOME/browser.log"; exit 1 ;;
esac
items=$(printf '%s' "${url#*\?}" | tr '&' '\n')
for required in response_type=code client_id=client-9 code_challenge_method=S256 prompt=consent \
    resource=https%3A%2F%2Fmcp.atlassian.com%2Fv2%2Fmcp; do
  printf '%s\n' "$items" | grep -qx "$required" || { echo "missing $required" >> "$HOME/browser.log"; exit 1; }
done
state=$(printf '%s\n' "$items" | sed -n 's/^state=//p')
redirect=$(printf '%s\n' "$items" | sed -n 's/^redirect_uri=//p' | sed 's/%3A/:/g; s/%2F/\//g')
case "$redirect" in
  http://127.0.0.1:*/callback) ;;
  *) echo "unexpected redirect $redirect" >> "$HOME/browser.log"; exit 1 ;;
esac
origin=${redirect%/callback}
curl -s -o /dev/null "$origin/favicon.ico"
curl -s -o "$HOME/callback.html" -w '%{http_code}\n' "$redirect?code=fake-code&state=$state" >> "$HOME/browser.log"
