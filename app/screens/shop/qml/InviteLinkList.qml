import QtQuick

// The invite links of the official websites marked as invitation sites (used when no invitation
// URLs are configured); laid out as the link card with its own title icon.
InviteLinkCard {
    titleGlyph: 0xE894  // language
}
